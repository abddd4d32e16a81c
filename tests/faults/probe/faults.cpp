// Code that faults the same way on every processor, for the fault handler's
// tests; see the header for why it lives here. What needs a processor's own
// instructions is in faults_x86_64.cpp and
// faults_aarch64.cpp.
#include "tests/faults/probe/faults.h"

#include <cfenv>
#include <cfloat>
#include <cstdint>

namespace fault_probe {
namespace {

// Stops the recursion of overflow_stack: never reached, but it keeps the
// compilers from calling the recursion infinite.
volatile int stop_depth = -1;

int recurse_with_big_frames(int depth) {
  volatile char frame[65536];
  frame[0] = static_cast<char>(depth);
  if (depth == stop_depth) return 0;
  return recurse_with_big_frames(depth + 1) + frame[0];
}

int recurse(int depth) {
  volatile std::uint64_t frame[16];
  frame[0] = static_cast<std::uint64_t>(depth);
  if (depth == stop_depth) return 0;
  return recurse(depth + 1) + static_cast<int>(frame[0]);
}

}  // namespace

void call_null() {
  void (*volatile target)() = nullptr;
  target();
}

void overflow_stack_with_big_frames() {
  recurse_with_big_frames(0);
}

void float_fault(int exception) {
  std::feclearexcept(FE_ALL_EXCEPT);
  fedisableexcept(FE_ALL_EXCEPT);
  feenableexcept(exception);
  volatile double one = 1.0, zero = 0.0, three = 3.0, big = DBL_MAX, tiny = DBL_MIN;
  volatile double result = 0.0;
  switch (exception) {
    case FE_DIVBYZERO:
      result = one / zero;
      break;
    case FE_OVERFLOW:
      result = big * big;
      break;
    case FE_UNDERFLOW:
      result = tiny * tiny;
      break;
    case FE_INVALID:
      result = zero / zero;
      break;
    case FE_INEXACT:
      result = one / three;
      break;
  }
  (void)result;
  fedisableexcept(FE_ALL_EXCEPT);
}

void overflow_stack() {
  recurse(0);
}

}  // namespace fault_probe
