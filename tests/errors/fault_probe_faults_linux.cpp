// Code that faults, for the Linux fault probe only. x86-64.
#include "tests/errors/fault_probe_faults_linux.h"

#include <cstdint>
#include <cstdlib>

namespace fault_probe {
namespace {

thread_local std::int32_t thread_local_divisor = -1;

volatile int stop_depth = -1;

// Keeps each allocation alive, so that the allocator's work never shrinks.
void* volatile last_allocation = nullptr;

int recurse_while_allocating(int depth) {
  last_allocation = std::malloc(64);
  if (depth == stop_depth) return 0;
  return recurse_while_allocating(depth + 1) + 1;
}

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

void write_far_below_stack() {
  const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t address = (sp - (std::uintptr_t{64} << 30)) & ~std::uintptr_t{7};
  asm volatile("movl $1, (%0)" : : "r"(address) : "memory");
}

void overflow_stack_while_allocating() {
  recurse_while_allocating(0);
}

void allocate_after_writing_a_freed_chunk() {
  // Larger than the per-thread cache takes, so that the freed chunk goes to
  // the heap's own lists; the second allocation keeps it from the top.
  void* volatile chunk = std::malloc(1280);
  void* volatile guard = std::malloc(32);
  std::free(chunk);
  // The chunk's second link now leads to a page that is never mapped.
  static_cast<void* volatile*>(chunk)[1] = reinterpret_cast<void*>(0x1000);
  last_allocation = std::malloc(1280);
  std::free(guard);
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
