// Reading x86-64 instructions at a fault, for what the kernel's report of it
// leaves open.
#pragma once

#include <sys/ucontext.h>

#include <cstddef>
#include <cstdint>

#include "faults/fault_handler.h"

namespace errors_internal {

// The longest x86-64 instruction.
inline constexpr std::size_t kMaxInstructionLength = 15;

// The bases of the fs and gs segments, which a segment prefix adds to an
// address; the context does not hold them.
struct segment_bases {
  std::uint64_t fs = 0;
  std::uint64_t gs = 0;
};

// The fault code of a divide error (SIGFPE FPE_INTDIV) at the div or idiv
// instruction whose first `length` bytes are `code`, with the faulting
// code's registers and segment bases: int_overflow when the divisor is not zero (a quotient
// that does not fit, as INT64_MIN / -1), int_divide_by_zero when it is zero or
// cannot be decoded. Async-signal-safe.
errors::fault_code divide_error_code(const unsigned char* code, std::size_t length,
                                     const gregset_t& registers,
                                     const segment_bases& bases) noexcept;

// Whether `code`, the first `length` bytes of an instruction, is a call.
// Async-signal-safe.
bool is_call_instruction(const unsigned char* code, std::size_t length) noexcept;

// Whether the `length` bytes of code that end right before a return address
// end with a call instruction (direct, or indirect through a register or
// memory), so that the address is a call's return address. `target` is where
// the call went, for a direct call. Async-signal-safe.
bool ends_with_call(const unsigned char* code, std::size_t length, const void* target) noexcept;

// Whether `code`, the first `length` bytes of an x86-64 instruction, is one
// that only the kernel may run (a general-protection fault in user mode).
// Async-signal-safe.
bool is_privileged_instruction(const unsigned char* code, std::size_t length) noexcept;

}  // namespace errors_internal
