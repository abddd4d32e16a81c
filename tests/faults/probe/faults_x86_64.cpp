// Code that faults on x86-64, for the fault handler's tests; see
// faults.h for why it lives apart from its callers. The faults
// are inline assembly, so that no compiler or sanitizer check gets in ahead
// of the processor. Past the faults of every probe come, for ELF targets,
// those of the Linux probe alone (faults_linux.h).
#include <cstdint>

#include "tests/faults/probe/faults.h"
#include "tests/faults/probe/faults_linux.h"

namespace fault_probe {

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

void write_at(std::uintptr_t address) {
  asm volatile("movl $1, (%0)" : : "r"(address) : "memory");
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
  # Padding: the address after the int3 lies in no function.
  nop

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

// The Linux probe's own faults (faults_linux.h).

namespace fault_probe {
namespace {

thread_local std::int32_t thread_local_divisor = -1;

}  // namespace

void divide_overflow_by_thread_local() {
  std::uintptr_t thread_base = 0;
  asm volatile("movq %%fs:0, %0" : "=r"(thread_base));
  const std::uintptr_t offset =
      reinterpret_cast<std::uintptr_t>(&thread_local_divisor) - thread_base;
  std::int32_t dividend = INT32_MIN;
  asm volatile("cltd\n\tidivl %%fs:(%[offset])"
               : "+a"(dividend)
               : [offset] "r"(offset)
               : "rdx", "cc", "memory");
}

// MXCSR's denormal-operand mask is bit 8; its flags the low six bits. The
// rounding mode stays as it is.
void denormal_operand() {
  std::uint32_t control = 0;
  asm volatile("stmxcsr %0" : "=m"(control));
  control &= ~std::uint32_t{0x13F};
  volatile double denormal = 1e-310, one = 1.0;
  double x = denormal;
  const double y = one;
  asm volatile("ldmxcsr %1\n\tmulsd %2, %0" : "+x"(x) : "m"(control), "x"(y));
}

void call_into_stack() {
  volatile unsigned char code[16] = {0xC3};
  auto* target = reinterpret_cast<void (*)()>(reinterpret_cast<std::uintptr_t>(&code[1]));
  target();
}

}  // namespace fault_probe

// The trap flag is set by popfq and traps after the call that follows it,
// at the target's first instruction. A byte of padding lies before the
// target, so that a program counter stepped back one byte lies in no
// function.
asm(R"(
  .text
  .globl fault_probe_single_step_into_call
  .type fault_probe_single_step_into_call, @function
fault_probe_single_step_into_call:
  .cfi_startproc
  subq $8, %rsp
  .cfi_def_cfa_offset 16
  pushfq
  .cfi_def_cfa_offset 24
  orq $0x100, (%rsp)
  popfq
  .cfi_def_cfa_offset 16
  call fault_probe_single_step_target
  addq $8, %rsp
  .cfi_def_cfa_offset 8
  ret
  .cfi_endproc
  .size fault_probe_single_step_into_call, .-fault_probe_single_step_into_call
  nop
  .type fault_probe_single_step_target, @function
fault_probe_single_step_target:
  .cfi_startproc
  ret
  .cfi_endproc
  .size fault_probe_single_step_target, .-fault_probe_single_step_target
)");

extern "C" void fault_probe_single_step_into_call();

namespace fault_probe {

void single_step_into_call() {
  fault_probe_single_step_into_call();
}

}  // namespace fault_probe

#endif  // __ELF__
