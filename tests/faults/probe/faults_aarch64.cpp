// Code that faults on 64-bit ARM, for the fault handler's tests; see
// faults.h for why it lives apart from its callers. The faults
// are inline assembly, so that no compiler or sanitizer check gets in ahead
// of the processor.
#include <cstdint>

#include "tests/faults/probe/faults.h"
#include "tests/faults/probe/faults_linux.h"

namespace fault_probe {

void write_at(std::uintptr_t address) {
  asm volatile("str %w1, [%0]" : : "r"(address), "r"(1) : "memory");
}

// Ordinary loads and stores may be misaligned here; an exclusive load may
// not, whatever the system's settings.
void misaligned_load() {
  alignas(16) static char buffer[16];
  std::uint32_t value = 0;
  asm volatile("ldxr %w0, [%1]\n\tclrex" : "=&r"(value) : "r"(buffer + 1) : "memory");
}

void illegal_instruction() {
  asm volatile("udf #0");
}

// A read of the system control register, which only the kernel may read.
void privileged_instruction() {
  std::uint64_t value = 0;
  asm volatile("mrs %0, sctlr_el1" : "=r"(value));
}

void breakpoint() {
  asm volatile("brk #0\n\tnop");
}

}  // namespace fault_probe

// Functions written out in assembly, with their unwind information, so that
// their last instruction and their frame are exactly as described.
asm(R"(
  .text
  .globl fault_probe_breakpoint_at_end
  .type fault_probe_breakpoint_at_end, %function
fault_probe_breakpoint_at_end:
  .cfi_startproc
  brk #0
  .cfi_endproc
  .size fault_probe_breakpoint_at_end, .-fault_probe_breakpoint_at_end

  .globl fault_probe_fault_with_smashed_frame
  .type fault_probe_fault_with_smashed_frame, %function
fault_probe_fault_with_smashed_frame:
  .cfi_startproc
  stp x29, x30, [sp, #-16]!
  .cfi_def_cfa_offset 16
  .cfi_offset x29, -16
  .cfi_offset x30, -8
  mov x29, sp
  .cfi_def_cfa_register x29
  mov x29, #0x1000
  mov x0, #0
  str w0, [x0]
  udf #0
  .cfi_endproc
  .size fault_probe_fault_with_smashed_frame, .-fault_probe_fault_with_smashed_frame
)");

// The Linux probe's own faults (faults_linux.h).

namespace fault_probe {

void call_into_stack() {
  volatile unsigned char frame[8192] = {};
  auto* target = reinterpret_cast<void (*)()>(reinterpret_cast<std::uintptr_t>(&frame[0]));
  target();
}

}  // namespace fault_probe
