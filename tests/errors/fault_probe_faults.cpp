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

void divide_by_zero() {
  std::int64_t dividend = 1, divisor = 0;
  asm volatile("cqto\n\tidivq %[divisor]" : "+a"(dividend) : [divisor] "r"(divisor) : "rdx", "cc");
}

void divide_overflow() {
  std::int64_t dividend = INT64_MIN, divisor = -1;
  asm volatile("cqto\n\tidivq %[divisor]" : "+a"(dividend) : [divisor] "r"(divisor) : "rdx", "cc");
}

void divide_overflow_32() {
  std::int32_t dividend = INT32_MIN, divisor = -1;
  asm volatile("cltd\n\tidivl %[divisor]" : "+a"(dividend) : [divisor] "r"(divisor) : "rdx", "cc");
}

// The divisor is a memory operand in the function's own frame: a push of it
// would move the stack pointer under the unwinder, which without a frame
// pointer (optimised builds) then finds no way out of the fault.
void divide_overflow_by_memory() {
  std::int64_t dividend = INT64_MIN;
  const std::int64_t divisor = -1;
  asm volatile(
      "cqto\n\t"
      "idivq %1"
      : "+a"(dividend)
      : "m"(divisor)
      : "rdx", "cc");
}

void x87_stack_fault() {
  std::uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  control = static_cast<std::uint16_t>(control & ~0x1);  // unmask invalid operation
  asm volatile(
      "fninit\n\t"
      "fldcw %0\n\t"
      "fld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\t"
      "fld1\n\t"
      "fwait"
      :
      : "m"(control)
      : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
}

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

#if defined(__ELF__)
// Functions written out in assembly, with their unwind information, so that
// their last instruction and their frame are exactly as described.
asm(R"(
  .text
  .globl fault_probe_breakpoint_at_end
  .type fault_probe_breakpoint_at_end, @function
fault_probe_breakpoint_at_end:
  .cfi_startproc
  int3
  .cfi_endproc
  .size fault_probe_breakpoint_at_end, .-fault_probe_breakpoint_at_end

  .globl fault_probe_fault_with_smashed_frame
  .type fault_probe_fault_with_smashed_frame, @function
fault_probe_fault_with_smashed_frame:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  movq $0x1000, %rbp
  movl $1, 0
  ud2
  .cfi_endproc
  .size fault_probe_fault_with_smashed_frame, .-fault_probe_fault_with_smashed_frame
)");

extern "C" void fault_probe_breakpoint_at_end();
extern "C" void fault_probe_fault_with_smashed_frame();

namespace fault_probe {

void breakpoint_at_end() {
  fault_probe_breakpoint_at_end();
}

void fault_with_smashed_frame() {
  fault_probe_fault_with_smashed_frame();
}

}  // namespace fault_probe

#endif  // __ELF__
