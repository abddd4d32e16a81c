// Processor faults of the program's thread turned into errors.
//
// A fault (a bad memory access, a stack overflow, an arithmetic trap) does not
// kill the process. The fault handler names it with a fault code, looks the
// code up in the fault table for an error kind and message, and raises that
// error from the faulting code, where it travels like any other error: to a
// catch clause, or to the unhandled-error report and exit status 1.
//
// The fault codes are those of the platform the program was first written
// for, Windows, whose structured exceptions carry them as they are
// (windows/handler.cpp). On Linux, linux/handler.cpp maps each
// signal and si_code onto them.
#pragma once

#include <cstdint>

#include "errors/errors.h"

namespace errors {

// The fault codes the table lists, and the few unlisted ones that this
// platform's faults are mapped onto (marked "not listed"; they give
// program_error "unhandled signal").
enum class fault_code : std::uint32_t {
  none = 0,  // no fault code: a signal and si_code that nothing maps
  datatype_misalignment = 0x80000002,
  breakpoint = 0x80000003,  // not listed
  single_step = 0x80000004,
  access_violation = 0xC0000005,
  in_page_error = 0xC0000006,        // not listed
  illegal_instruction = 0xC000001D,  // not listed
  noncontinuable_exception = 0xC0000025,
  invalid_disposition = 0xC0000026,
  array_bounds_exceeded = 0xC000008C,
  flt_denormal_operand = 0xC000008D,
  flt_divide_by_zero = 0xC000008E,
  flt_inexact_result = 0xC000008F,  // not listed
  flt_invalid_operation = 0xC0000090,
  flt_overflow = 0xC0000091,
  flt_stack_check = 0xC0000092,
  flt_underflow = 0xC0000093,
  int_divide_by_zero = 0xC0000094,
  int_overflow = 0xC0000095,
  priv_instruction = 0xC0000096,
  stack_overflow = 0xC00000FD,
};

// The kind and message text of the error a fault raises.
struct fault_error {
  const error_kind* kind;
  const char* message;
};

// One row of the fault table. The access violation's row has no kind and no
// message: the access violation rule decides them.
struct fault_row {
  fault_code code;
  const error_kind* kind;
  const char* message;
};

// The fault table, in the order of the codes, and its number of rows.
inline constexpr int fault_row_count = 16;
extern const fault_row fault_table[fault_row_count];

// The error of a fault with `code`: its row's kind and message, or
// program_error "unhandled signal" for a code the table does not list. For the
// access violation, the rule below with `address`. Async-signal-safe.
fault_error error_for_fault(fault_code code, const void* address = nullptr) noexcept;

// The access violation rule for `address`, the address of the data that the
// faulting access tried to reach: when it is a multiple of 4 and the process
// may read address + 4096, the fault is taken for a stack overflow
// (storage_error "stack overflow (or erroneous memory access)"); otherwise it
// is program_error "EXCEPTION_ACCESS_VIOLATION". Async-signal-safe.
fault_error access_violation_error(const void* address) noexcept;

// Whether the process may read the byte at `address`, found out without
// touching it, so that asking never faults. Defined by the platform part.
// Async-signal-safe.
bool address_is_readable(const void* address) noexcept;

// Installs the fault handler for the program's thread. main calls it once,
// first, right after resetting the floating-point environment to its default
// (every floating-point exception masked, so the floating-point rows arise
// only where code unmasks them); a second call does nothing. The handlers
// belong to the process (signal handlers on Linux, the unhandled-exception
// filter on Windows), not to a chain kept in main's frame, so there is no
// registration record; they take the faults of the installing thread only.
// It also makes std::terminate send a raised error to the unhandled-error
// path, for a fault the compilers' exception tables miss, and a raise whose
// exception finds no memory end with storage_error "heap exhausted" (see
// errors/last_resort.h). Not async-signal-safe.
void install_SEH_handler();

// Puts back what install_SEH_handler replaced, once main's work is done:
// after it, faults (in exit handlers, say) get the actions they had before.
// A signal's action (on Windows, the filter) is put back only while the
// fault handler is still that action: one the program set after the install
// is its own, and stays.
// main calls it before returning. The unhandled-error path keeps the handler
// through its exit instead (it sets the path's exit hook): a fault there ends
// the process at once with status 1. Not async-signal-safe.
void remove_SEH_handler();

}  // namespace errors
