// Running the faulting code one instruction at a time, from a signal
// handler: the processor's single step, one implementation per processor
// (single_step_x86_64.cpp, single_step_aarch64.cpp).
#pragma once

#include <signal.h>
#include <sys/ucontext.h>

namespace faults_internal {

// Stepping the faulting code one instruction at a time, from a signal
// handler. On x86-64 by the trap flag; on 64-bit ARM, which has no single
// step for user code, out of line: each instruction runs alone on a page of
// the stepping's own, followed by a breakpoint whose trap ends the step, or
// is done on the registers when it reads the pc, and a call runs whole, with
// that breakpoint for its return address. The stepping that places a stack
// overflow (stepping.h) uses it.
enum class step_kind { other, call, ret, cannot_step };
struct next_instruction {
  step_kind kind = step_kind::other;
  const void* return_address = nullptr;  // of a call
};

// Whether the instruction the context is about to run is a call. Read
// before continue_stepping readies its step, which may move the context
// (64-bit ARM): the unwinder finds the call's function by the context's pc.
// Async-signal-safe.
bool is_call_next(const ucontext_t& context) noexcept;

// Readies the stepping of the context; false, with the context unchanged,
// where the processor cannot. Async-signal-safe.
bool begin_stepping(ucontext_t& context) noexcept;

// At the start of the stepping and after each step: the instruction the
// context is about to run, readied for its step (on x86-64 so that the trap
// flag neither shows in the code's own data nor leaves the stepping: a push
// of the flags just run has it cleared in the pushed word, a pop of the
// flags about to run keeps it set; on 64-bit ARM, copied to the page or
// left for the trap to do). cannot_step, with the context as it was: that
// instruction cannot be stepped (an exclusive load or store, a system call).
// Async-signal-safe.
next_instruction continue_stepping(ucontext_t& context) noexcept;

// At a SIGTRAP: whether it ends the step readied last (on x86-64, a trap of
// the trap flag); if so, the context is where the stepped code goes on
// after that instruction. Async-signal-safe.
bool finish_step(const siginfo_t& info, ucontext_t& context) noexcept;

// Ends the stepping: the context runs on, or is raised from, unstepped; a
// step readied but not run is put back, so that the context is at its
// instruction as it was. Async-signal-safe.
void end_stepping(ucontext_t& context) noexcept;

}  // namespace faults_internal
