// What the Linux fault handler needs from the processor: the faulting
// context's registers, the instructions at the fault, the floating-point
// state, and the changes to the context that let the error be raised from the
// faulting code. One implementation per processor (context_x86_64.cpp,
// context_aarch64.cpp), with its single step (single_step.h); the rest of the
// Linux fault layer uses nothing else of the processor.
#pragma once

#include <signal.h>
#include <sys/ucontext.h>

#include <cstdint>

#include "faults/fault_handler.h"

namespace faults_internal {

// The address of the faulting instruction. Async-signal-safe.
const void* faulting_pc(const ucontext_t& context) noexcept;

// The faulting code's stack pointer. Async-signal-safe.
std::uintptr_t faulting_sp(const ucontext_t& context) noexcept;

// Whether the instruction at `pc` is one that only the kernel may run, read
// without faulting; false when it cannot be read. Async-signal-safe.
bool is_privileged_instruction_at(const void* pc) noexcept;

// `code`, the fault code the signal and si_code give, refined with what only
// the faulting context tells: the divisor of a divide error, the x87 state of
// an invalid operation, the exception flags of an underflow (a denormal
// operand). Async-signal-safe.
errors::fault_code refine_fault_code(errors::fault_code code, const ucontext_t& context) noexcept;

// Whether the page fault `info` reports was the fetch of an instruction,
// not a data access. Async-signal-safe.
bool is_instruction_fetch(const siginfo_t& info, const ucontext_t& context) noexcept;

// Moves the faulting context where the unwinder can leave it from, when the
// kernel reports it at an address that lies in no function: a call through a
// bad pointer becomes the call instruction, a breakpoint trap the trapping
// instruction. Async-signal-safe.
void place_for_unwinding(int signo, const siginfo_t& info, ucontext_t& context) noexcept;

// Moves the faulting context to `pc`, in the same function, with the same
// registers. Async-signal-safe.
void set_faulting_pc(ucontext_t& context, const void* pc) noexcept;

// Moves the context, stopped at a call, into the call's landing pad at `pad`,
// as the unwinder enters it: the pad's first data register holds `exception`,
// its second the selector 0 (no catch clause chosen). The stack pointer and
// the registers a call keeps are those of the call, as after its return.
// Async-signal-safe.
void enter_landing_pad(ucontext_t& context, const void* pad, const void* exception) noexcept;

// Whether the faulting instruction is a call, which faults in its caller's
// complete frame as it pushes the return address (never on 64-bit ARM, whose
// call does not touch the stack). Async-signal-safe.
bool is_call_at_fault(const ucontext_t& context) noexcept;

// Whether the faulting instruction reaches its function's own frame: a push,
// or an access based on the stack or frame pointer, which compilers take for
// one that cannot trap (is_frame_access). Async-signal-safe.
bool is_frame_access_at_fault(const ucontext_t& context) noexcept;

// The registers a call preserves that a frame under construction may have
// changed already, by their DWARF numbers: `count` of them, in the order
// that leave_for_call takes their values in.
constexpr int max_preserved_registers = 12;
struct preserved_register_numbers {
  int dwarf[max_preserved_registers];
  int count;
};
extern const preserved_register_numbers preserved_registers;

// Moves the context to the call instruction that returns to
// `return_address`, with the stack pointer `sp` and the preserved registers
// `preserved` (in the order of preserved_registers) the caller had there.
// Async-signal-safe.
void leave_for_call(ucontext_t& context, std::uintptr_t return_address, std::uintptr_t sp,
                    const std::uintptr_t (&preserved)[max_preserved_registers]) noexcept;

// Clears the processor flag that makes misaligned accesses fault, which the
// faulting code may have set and the kernel leaves set for the handler. The
// handler's first call; it touches no memory of its own. Async-signal-safe.
void clear_alignment_check() noexcept;

// Gives the handler the faulting code's floating-point control settings
// (exception masks, rounding, precision) with every exception flag cleared
// and the register stack empty, so that a floating-point fault cannot trap
// again. Async-signal-safe.
void restore_floating_point_control(const ucontext_t& context) noexcept;

// Completes main's reset of the floating-point environment to its default
// (fesetenv with FE_DFL_ENV) on this processor: the fields of its control
// register that the C library's default leaves as they were. The
// installation's first step; not called from the handler.
#if defined(__x86_64__)
// On x86-64 the C library's default environment sets the x87 control word
// and MXCSR whole: nothing is left.
inline void reset_floating_point_control() noexcept {}
#else
void reset_floating_point_control() noexcept;
#endif

}  // namespace faults_internal
