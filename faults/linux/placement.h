// Where the error of a stack overflow is raised: the rule that places it
// so that each object of the frames it leaves is destroyed once, never
// twice and never without being built.
//
// The life of one overflow, in order:
// 1. Detected. A page fault of the handled thread at a data access below
//    the stack's limit is a stack overflow (classification.h); one inside
//    the memory allocator ends the run instead (allocator.h). The handler
//    (handler.cpp) names it and calls this file.
// 2. Room. The handler maps room right below the faulting stack pointer
//    (stack_room.h), where the faulting access can run again and the
//    unwinding's destructors run.
// 3. Stepped or not. The error is raised where it happened when the
//    exception table lists the faulting instruction exactly
//    (is_exact_place). Otherwise the code runs on from the fault, one
//    instruction at a time (stepping.h, by the processor's single step,
//    single_step.h), to the first call of the frame that the table lists
//    (outcome_at_call). Where it cannot be stepped, the unwind tables
//    choose without stepping (place_without_stepping).
// 4. Landing pad or caller's call. At a listed call in try blocks that
//    began after the overflow, the error passes through the call's landing
//    pad as through clean-ups alone (landing.h) where every clause names a
//    type (lands_past_catches); where no place in the frame is sound, it
//    leaves the frame from its caller's call (leave_frame_under_construction,
//    frames.h). From there it is raised as any fault is.
// 5. Room given back. Once the error is destroyed (each copy of it), the
//    room is unmapped (rearm_after_stack_overflow, stack_room.h), and the
//    next overflow gets its room the same way.
#pragma once

#include <signal.h>
#include <sys/ucontext.h>

#include <cstdint>

#include "faults/fault_handler.h"

namespace faults_internal {

// What comes after an instruction of the stepping.
enum class step_outcome {
  cannot_step,        // the processor cannot step (nothing started), or cannot step the
                      // instruction about to run: place_without_stepping from there
  step_on,            // the context runs its next instruction and traps again
  raise_here,         // the context is at a call whose listing is exact: raise from it
  land_past_catches,  // the context is at a call inside try blocks that began after the
                      // overflow: the error passes through their landing pad
                      // (overflow_landing_pad) as through clean-ups alone
  leave_frame,        // no place in the frame is sound: leave it from its caller's call
  give_up,            // the steps ran out: the run ends with the report
};

// Places the stack overflow `error`, whose faulting access is at `address`,
// once its room is open: true when stepping began and the handler returns
// into the faulting code (or into a landing pad), `trap_handler` being the
// action of SIGTRAP while it steps; false when the error is to be raised
// from the context, which may have moved to its place. Ends the run when
// the stepping gives up. Not async-signal-safe (it reads the unwind tables,
// as the raise does).
bool place_stack_overflow(const errors::fault_error& error, ucontext_t& context,
                          std::uintptr_t address, void (*trap_handler)(int, siginfo_t*, void*));

// Acts on the outcome of a step of the overflow being stepped: true when
// the handler returns into the code (to step on, or into a landing pad);
// false when the stepping is over and overflow_error() is to be raised from
// the context, placed. Ends the run when the steps ran out. Not
// async-signal-safe, as above.
bool follow_step(step_outcome outcome, ucontext_t& context);

// The error of the overflow being stepped. Async-signal-safe.
const errors::fault_error& overflow_error() noexcept;

// The outcome of the stepping at a call about to run at `pc`, in the frame
// the search is in, where the overflow stands at `origin` (the fault, or the
// call its frame was left for). `landing_pad` gets the call's landing pad
// for land_past_catches. Not async-signal-safe, as above.
step_outcome outcome_at_call(std::uintptr_t pc, std::uintptr_t origin,
                             std::uintptr_t& landing_pad) noexcept;

}  // namespace faults_internal
