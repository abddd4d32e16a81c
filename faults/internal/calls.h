// Reading the call that led to a frame, from the caller's return address:
// the part of each processor's decoding (x86_64/, aarch64/) that the
// platform's walk of the faulting calls uses.
#pragma once

#include <cstdint>

namespace faults_internal {

// The function that the call ending right before `return_address` went to,
// when the instruction itself names it: a direct call, or (on x86-64) one
// through a slot at an address relative to the instruction. A call into a
// stub of the procedure linkage table is followed to the function whose
// address the stub's slot holds, as the stub jumps there. 0 when the
// instruction is no such call or cannot be read. Reads memory without
// faulting; async-signal-safe.
std::uintptr_t call_target_before(std::uintptr_t return_address) noexcept;

// Where a jump to `address` goes on: the function whose address the slot
// of a stub of the procedure linkage table holds, when `address` is such a
// stub; otherwise `address` itself. Async-signal-safe.
std::uintptr_t through_linkage_stub(std::uintptr_t address) noexcept;

// Where the code at `address` goes when it starts with an unconditional
// direct jump, followed a few jumps deep (a landing pad that only jumps to
// another one is that one); otherwise `address` itself. Reads memory
// without faulting; async-signal-safe.
std::uintptr_t through_jumps(std::uintptr_t address) noexcept;

// Calls `found(target, data)` for each direct jump in the code from `start`
// to `end` whose target lies outside it: the tail calls of a function that
// spans that code. On x86-64, whose instructions the code is not decoded
// into, every place that reads as a 32-bit relative jump counts. Reads
// memory without faulting; async-signal-safe.
void for_each_jump_out(std::uintptr_t start, std::uintptr_t end,
                       void (*found)(std::uintptr_t target, void* data), void* data) noexcept;

// The first call instruction in the code after `pc` and before `end`: on
// 64-bit ARM a bl or blr; on x86-64, whose code is not decoded into its
// instructions here, the first place that reads as a call through a
// register (FF D0 to D7, with a REX prefix for r8 to r15) or as a direct
// call (E8) to a place that `is_function` takes for the start of a
// function. 0 when there is none. Reads memory without faulting.
std::uintptr_t next_call_after(std::uintptr_t pc, std::uintptr_t end,
                               bool (*is_function)(std::uintptr_t)) noexcept;

}  // namespace faults_internal
