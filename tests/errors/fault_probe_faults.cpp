// Code that faults, for the fault handler's tests; see the header for why it
// lives here. The faults are inline assembly, so that no compiler or
// sanitizer check gets in ahead of the processor. x86-64 only.
#include "tests/errors/fault_probe_faults.h"

#include <cfenv>
#include <cfloat>
#include <cstdint>

namespace fault_probe {
namespace {

// Stops the recursion of overflow_stack: never reached, but it keeps the
// compilers from calling the recursion infinite.
volatile int stop_depth = -1;

int recurse(int depth) {
  volatile std::uint64_t frame[16];
  frame[0] = static_cast<std::uint64_t>(depth);
  if (depth == stop_depth) return 0;
  return recurse(depth + 1) + static_cast<int>(frame[0]);
}

}  // namespace

void divide_by_zero() {
  std::int64_t dividend = 1, divisor = 0;
  asm volatile("cqto\n\tidivq %[divisor]" : "+a"(dividend) : [divisor] "r"(divisor) : "rdx", "cc");
}

void divide_overflow() {
  std::int64_t dividend = INT64_MIN, divisor = -1;
  asm volatile("cqto\n\tidivq %[divisor]" : "+a"(dividend) : [divisor] "r"(divisor) : "rdx", "cc");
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

void write_at(std::uintptr_t address) {
  asm volatile("movl $1, (%0)" : : "r"(address) : "memory");
}

void overflow_stack() {
  recurse(0);
}

// The stack pointer steps over the red zone around each push, and is back in
// place before the load, so that the unwinder finds the frame as described.
void misaligned_load() {
  alignas(8) static char buffer[16];
  asm volatile(
      "leaq -128(%%rsp), %%rsp\n\t"
      "pushfq\n\t"
      "orq $0x40000, (%%rsp)\n\t"
      "popfq\n\t"
      "leaq 128(%%rsp), %%rsp\n\t"
      "movl 1(%0), %%eax\n\t"
      "leaq -128(%%rsp), %%rsp\n\t"
      "pushfq\n\t"
      "andq $~0x40000, (%%rsp)\n\t"
      "popfq\n\t"
      "leaq 128(%%rsp), %%rsp"
      :
      : "r"(buffer)
      : "eax", "memory", "cc");
}

void illegal_instruction() {
  asm volatile("ud2");
}

void privileged_instruction() {
  asm volatile("hlt");
}

void breakpoint() {
  asm volatile("int3\n\tnop");
}

// The trap comes after the instruction that follows popfq, once the stack
// pointer is back in place.
void single_step() {
  asm volatile(
      "leaq -128(%%rsp), %%rsp\n\t"
      "pushfq\n\t"
      "orq $0x100, (%%rsp)\n\t"
      "popfq\n\t"
      "leaq 128(%%rsp), %%rsp\n\t"
      "nop"
      :
      :
      : "memory", "cc");
}

}  // namespace fault_probe
