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
#include "faults/linux/exception_table.h"

namespace faults_internal {

// The rule on the exception table's listings alone, apart from the context
// and the unwinder that give them.

// Whether an error from the overflow at `origin` may pass through the landing
// pad of the catching `call`, in the same function, as through clean-ups
// alone: every catch clause there names a type, so that the pad entered with
// no clause chosen runs the clean-ups and resumes the unwinding; and the
// table puts the origin in no try block with a catch clause (its listing, or
// else the entry before it, has clean-ups alone), so the clauses are of try
// blocks that begin after it. Where the table lists no instruction between
// calls, one try block that begins between the entry before and the origin
// cannot be told from one that begins after it: both are taken to begin
// after it. Async-signal-safe.
inline bool lands_past_catches(const call_site_listing& origin,
                               const call_site_listing& call) noexcept {
  if (origin.function != call.function || call.landing_pad_entry == 0 ||
      !call.catches_by_type_alone) {
    return false;
  }
  return origin.listed ? origin.action == 0 : origin.previous_action == 0;
}

// Whether the overflow, at `origin`, lay in the try blocks of the catching
// `call`, in the same function: the table lists both alike (same landing
// pad and action), or the origin lies between two entries that list calls
// alike, the second the call's (code the compiler took for code that cannot
// raise, between two calls of the same try blocks with the same objects).
inline bool same_try_blocks(const call_site_listing& origin,
                            const call_site_listing& call) noexcept {
  if (origin.function != call.function) return false;
  if (origin.listed) return origin.landing_pad == call.landing_pad && origin.action == call.action;
  return origin.between_entries && origin.next_entry_start == call.entry_start &&
         origin.previous_landing_pad == call.landing_pad && origin.previous_action == call.action;
}

// Whether the overflow at an access other than a call that the table lists
// (`access`) is raised there: an access of the frame itself never is (the
// listing of an instruction the compiler took for one that cannot trap
// leaves out what was built inline around it: it is stepped on); another is
// where the listing has clean-ups, and where the first call after it, whose
// listing `next_call()` gives (not listed when there is none), has a catch
// clause that the error could not pass as clean-ups alone: stepping there
// would find no sound place in the frame, and the access's own listing,
// with no landing pad, leaves the frame with its exact unwind rules
// instead. Async-signal-safe when `next_call` is.
template <typename NextCall>
bool listed_access_is_exact(const call_site_listing& access, bool frame_access,
                            NextCall next_call) noexcept {
  if (frame_access) return false;
  if (access.landing_pad != 0) return true;
  const call_site_listing next = next_call();
  return next.listed && next.action != 0 && !lands_past_catches(access, next);
}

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
