// Reading x86-64 instructions at a fault, for what the system's report of it
// leaves open. It knows no operating system: Linux and Windows give it the
// faulting code's registers in the form below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "faults/fault_handler.h"

namespace faults_internal {

// The longest x86-64 instruction.
inline constexpr std::size_t max_instruction_length = 15;

// The faulting code's registers: the general ones as instructions number
// them (rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8 to r15), the instruction
// pointer, and the bases of the fs and gs segments, which a segment prefix
// adds to an address, when the platform knows them.
struct x86_64_registers {
  std::uint64_t general[16] = {};
  std::uint64_t rip = 0;
  std::uint64_t fs_base = 0;
  std::uint64_t gs_base = 0;
  bool segment_bases_known = false;
};

// The fault code of a divide error at the div or idiv instruction whose
// first `length` bytes are `code`, with the faulting code's `registers`:
// int_overflow when the divisor is not zero (a quotient that does not fit, as
// INT64_MIN / -1), int_divide_by_zero when it is zero, and `unknown` when the
// instruction is no divide or its divisor cannot be read. Async-signal-safe.
errors::fault_code divide_error_code(const unsigned char* code, std::size_t length,
                                     const x86_64_registers& registers,
                                     errors::fault_code unknown) noexcept;

// Whether `code`, the first `length` bytes of an instruction, is a call.
// Async-signal-safe.
bool is_call_instruction(const unsigned char* code, std::size_t length) noexcept;

// Whether the `length` bytes of code that end right before `return_address`
// end with a call instruction (direct, or indirect through a register or
// memory), so that the address is a call's return address. `target` is where
// the call went, for a direct call: its offset leads there, or to a stub of
// the procedure linkage table whose slot holds it. Async-signal-safe.
bool ends_with_call(const unsigned char* code, std::size_t length, std::uintptr_t return_address,
                    const void* target) noexcept;

// Whether `code`, the first `length` bytes of an instruction, reaches the
// memory of its function's own frame: a push, or an access whose address is
// based on rsp or rbp (a store into the frame, the probe of a large stack
// allocation). Compilers take such an access for one that cannot trap.
// Async-signal-safe.
bool is_frame_access(const unsigned char* code, std::size_t length) noexcept;

// What the single-stepping of code needs to know of an instruction: whether
// it is a call (and its length, which gives its return address), a return,
// or a push or pop of the flags, which would carry the trap flag into the
// code's own data or out of the stepping.
enum class stepped_kind { other, call, ret, flags_push, flags_pop, interrupt_return };
struct stepped_instruction {
  stepped_kind kind = stepped_kind::other;
  std::size_t length = 0;  // of a call; 0 otherwise
};

// The kind of the instruction whose first `length` bytes are `code`: a call
// (E8, or FF with 2 in its ModRM byte's middle field), a return (C3, C2 and
// the far CB, CA), pushf (9C), popf (9D) or iretq (REX.W CF), after any
// prefixes. Async-signal-safe.
stepped_instruction stepped_instruction_of(const unsigned char* code, std::size_t length) noexcept;

// Whether `code`, the first `length` bytes of an x86-64 instruction, is one
// that only the kernel may run (a general-protection fault in user mode).
// Async-signal-safe.
bool is_privileged_instruction(const unsigned char* code, std::size_t length) noexcept;

}  // namespace faults_internal
