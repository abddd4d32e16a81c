// Reading 64-bit ARM instructions at a fault, for what the kernel's report of
// it leaves open.
#pragma once

#include <cstdint>

namespace faults_internal {

// Whether `instruction` is one that only the kernel (or a hypervisor or the
// secure monitor) may run: a move to or from a system register of a higher
// level, a system instruction of a higher level (address translation, cache
// maintenance by set and way, TLB maintenance), a write of a processor state
// field that user code may not change (the interrupt masks included), or
// eret, hvc or smc. Such an instruction arrives as an undefined one (SIGILL
// ILL_ILLOPC). Async-signal-safe.
bool is_privileged_instruction(std::uint32_t instruction) noexcept;

// Whether `instruction`, found at `address`, is a call (bl, blr, or blr with
// pointer authentication) that went to `target`; any indirect call may have
// gone there. Async-signal-safe.
bool is_call_to(std::uint32_t instruction, std::uintptr_t address, std::uintptr_t target) noexcept;

// Whether `instruction` is a load or store whose base register is sp or the
// frame pointer x29: an access of its function's own frame (a store into it,
// the prologue's store of a register pair). Async-signal-safe.
bool is_frame_access(std::uint32_t instruction) noexcept;

}  // namespace faults_internal
