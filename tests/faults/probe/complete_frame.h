// Stack overflows in frames whose objects exist: for complete_frame_O0.cpp,
// complete_frame_O2.cpp and complete_frame_clash.cpp, which build them
// without optimisation, with it, and with it and the probing of large stack
// allocations. Internal linkage: each file keeps its own build.
#pragma once

#include <alloca.h>
#include <sys/resource.h>

#include <cstddef>
#include <exception>
#include <mutex>

#include "errors/errors.h"
#include "tests/faults/probe/faults_linux.h"

namespace fault_probe {
namespace {

// Counts an object destroyed by the unwinding of an error, as every object
// of these frames is: one destroyed as if no error were on its way out (a
// guard that commits its work then) is not counted.
void count_destroyed() {
  if (std::uncaught_exceptions() > 0) objects_destroyed = objects_destroyed + 1;
}

struct counted {
  counted() { objects_made = objects_made + 1; }
  counted(const counted&) = delete;
  counted& operator=(const counted&) = delete;
  ~counted() { count_destroyed(); }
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

// An object built by code inlined into its frame, with no call.
struct counted_inline {
  [[gnu::always_inline]] counted_inline() { objects_made = objects_made + 1; }
  counted_inline(const counted_inline&) = delete;
  counted_inline& operator=(const counted_inline&) = delete;
  ~counted_inline() { count_destroyed(); }
};

// As write_past_the_limit, then builds an object inline between the write
// and the next call: it exists only when the code got past the write.
[[maybe_unused]] void write_past_the_limit_then_build() {
  const std::lock_guard<std::mutex> lock(frame_mutex);
  counted object;
  auto* big = static_cast<volatile char*>(alloca(past_the_limit()));
  big[0] = 1;
  const counted_inline built_after;
  keep(big);
}

// A store at the stack pointer, as the compiler's own spills and stack
// probes make: an access of the frame that no exception table lists.
[[gnu::always_inline]] inline void store_at_the_stack_pointer() {
#if defined(__aarch64__)
  asm volatile("str xzr, [sp]" ::: "memory");
#else
  asm volatile("movq $0, (%%rsp)" ::: "memory");
#endif
}

// As write_past_the_limit, with the size given by the caller and the object
// built inline: no call lies between the lock and the write, which clang++
// at -O0 lists with no landing pad although the lock and the object exist.
[[maybe_unused]] void write_given_size_past_the_limit(std::size_t size) {
  const std::lock_guard<std::mutex> lock(frame_mutex);
  const counted_inline object;
  auto* big = static_cast<volatile char*>(alloca(size));
  big[0] = 1;
  keep(big);
}

// As write_past_the_limit_then_build, with the frame's own store at the
// jumped stack pointer for the write: the overflow comes at an access that
// no listing covers, past the limit, where the room is mapped.
[[maybe_unused]] void store_past_the_limit_then_build() {
  const std::lock_guard<std::mutex> lock(frame_mutex);
  counted object;
  auto* big = static_cast<volatile char*>(alloca(past_the_limit()));
  store_at_the_stack_pointer();
  const counted_inline built_after;
  keep(big);
}

// As write_past_the_limit, inside a try block whose catch clause takes the
// error on its way out: the clause's try block holds the write (with the
// calls before and after it), and the objects outside it exist too.
[[maybe_unused]] void write_past_the_limit_in_a_try_block() {
  const std::lock_guard<std::mutex> lock(frame_mutex);
  counted outside;
  try {
    counted inside;
    keep(nullptr);
    auto* big = static_cast<volatile char*>(alloca(past_the_limit()));
    big[0] = 1;
    keep(big);
  } catch (const errors::error&) {
    objects_made = objects_made + 1;
    objects_destroyed = objects_destroyed + 1;
    throw;
  }
}

// A write past the limit, then a try block whose catch clause would swallow
// the error: the block begins after the overflow, which it must not catch.
[[maybe_unused]] void write_past_the_limit_before_a_try_block() {
  auto* big = static_cast<volatile char*>(alloca(past_the_limit()));
  big[0] = 1;
  try {
    keep(big);
  } catch (const errors::error&) {
    objects_made = objects_made + 1;
  }
}

// As write_past_the_limit_then_build, then a try block whose catch clause
// would swallow the error: the block begins after the overflow, which it
// must not catch, and the objects made before it are destroyed on the
// error's way out of the frame.
[[maybe_unused]] void write_past_the_limit_with_objects_before_a_try_block() {
  const std::lock_guard<std::mutex> lock(frame_mutex);
  counted object;
  auto* big = static_cast<volatile char*>(alloca(past_the_limit()));
  big[0] = 1;
  const counted_inline built_after;
  try {
    keep(big);
  } catch (const errors::error&) {
    objects_made = objects_made + 1;
  }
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

// A runaway recursion whose frames store into themselves, then build their
// object inline: an overflow at the store comes before the object exists.
int recurse_building_inline(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  const counted_inline object;
  if (depth == stop_storing) return 0;
  return recurse_building_inline(depth + 1) + frame[0];
}

}  // namespace
}  // namespace fault_probe
