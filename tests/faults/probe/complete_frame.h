// Stack overflows in frames whose objects exist: for complete_frame_O0.cpp,
// complete_frame_O2.cpp and complete_frame_clash.cpp, which build them
// without optimisation, with it, and with it and the probing of large stack
// allocations. Internal linkage: each file keeps its own build.
#pragma once

#include <alloca.h>
#include <sys/resource.h>

#include <cstddef>
#include <mutex>

#include "tests/faults/probe/faults_linux.h"

namespace fault_probe {
namespace {

struct counted {
  counted() { objects_made = objects_made + 1; }
  counted(const counted&) = delete;
  counted& operator=(const counted&) = delete;
  ~counted() { objects_destroyed = objects_destroyed + 1; }
};

// 512 KiB more than the stack size limit.
std::size_t past_the_limit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_STACK, &limit);
  return static_cast<std::size_t>(limit.rlim_cur) + 512 * 1024;
}

// Takes the lock, makes an object, then writes into an allocation 512 KiB
// larger than the stack size limit.
void write_past_the_limit() {
  const std::lock_guard<std::mutex> lock(frame_mutex);
  counted object;
  auto* big = static_cast<volatile char*>(alloca(past_the_limit()));
  big[0] = 1;
  keep(big);
}

volatile int stop_storing = -1;

// A runaway recursion in which every frame makes an object, then stores into
// its own frame.
int recurse_storing(int depth) {
  counted object;
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == stop_storing) return 0;
  return recurse_storing(depth + 1) + frame[0];
}

}  // namespace
}  // namespace fault_probe
