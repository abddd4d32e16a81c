// Stepping 64-bit ARM code one instruction at a time, out of line: what an
// instruction needs to run at another address than its own, and the
// instructions that cannot run there, done here on the registers instead.
//
// The processor has no single step for user code. A stepper copies each
// instruction to a page of its own, followed by a breakpoint, runs it there
// and takes the breakpoint's trap; an instruction that reads the pc (a
// branch, an address or a load relative to the pc) would compute the wrong
// thing there, so it is done on the registers without running.
#pragma once

#include <cstdint>

namespace faults_internal {

// The registers of the code being stepped, as the processor's signal context
// holds them: x0 to x30, sp, pc and the processor state, whose bits 28 to 31
// are the flags V, C, Z and N. `vector` points at the 32 SIMD and
// floating-point registers, 16 bytes each, or is null when they are not at
// hand (a literal load into one cannot be done then).
struct step_registers {
  std::uint64_t x[31];
  std::uint64_t sp;
  std::uint64_t pc;
  std::uint64_t pstate;
  unsigned char (*vector)[16];
};

// What stepping the instruction at the registers' pc takes.
enum class displaced_kind {
  // Run `instruction` at another address, then go on at `next`, or, for a
  // return with pointer authentication (whose authentication runs there),
  // at the address the link register x30 then holds. The registers are
  // unchanged.
  copy,
  // Done: the registers hold its results, and the pc where the code goes on.
  emulated,
  // A call (bl, blr, or blr with pointer authentication) to `next` (for an
  // authenticated call, the signed address the register holds). The
  // registers are unchanged. Running `instruction` at another address makes
  // the call, with that address's successor as the return address; for bl
  // that is no copy (its offset is relative to the pc) but the emulation:
  // x30 set to the return address, the pc to `next`.
  call,
  // No sound way to run it out of line: an exclusive load or store (the
  // trap between it and its pair clears the exclusive monitor, so the pair
  // fails forever), a system call or another exception-generating
  // instruction, a privileged or unallocated one, a branch that
  // authenticates its target in a register it leaves signed, a load from a
  // literal that cannot be read.
  cannot_step,
};

struct displaced_step {
  displaced_kind kind;
  // copy and call: the instruction to run out of line.
  std::uint32_t instruction;
  // copy: where the code goes on after it; call: the call's target.
  std::uint64_t next;
  // copy: go on at x30 instead of `next`.
  bool then_return;
};

// Classifies `instruction`, the one at `registers.pc`, for stepping, and
// does it on `registers` when it reads the pc (b, b.cond, cbz, cbnz, tbz,
// tbnz, br, ret, adr, adrp, and the loads from a literal: ldr, ldrsw, prfm,
// and ldr of a SIMD register). Reads a literal without faulting.
// Async-signal-safe.
displaced_step displace_instruction(std::uint32_t instruction, step_registers& registers) noexcept;

// Whether `instruction` is a call: bl, blr, blraa, blrab, blraaz, blrabz.
// Async-signal-safe.
bool is_call(std::uint32_t instruction) noexcept;

// Whether `instruction` is a return: ret to a register, retaa, retab.
// Async-signal-safe.
bool is_return(std::uint32_t instruction) noexcept;

}  // namespace faults_internal
