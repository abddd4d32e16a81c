// Where the error of a stack overflow is raised; see placement.h for the
// life of one overflow.
#include "faults/linux/placement.h"

#include <csignal>
#include <cstdint>

#include "faults/internal/raise.h"
#include "faults/linux/context.h"
#include "faults/linux/exception_table.h"
#include "faults/linux/frames.h"
#include "faults/linux/landing.h"
#include "faults/linux/stack_room.h"
#include "faults/linux/stepping.h"

namespace faults_internal {
namespace {

// The error of the stack overflow being stepped.
constinit errors::fault_error stepped_error{nullptr, nullptr};

// Enters the landing pad the stepping stopped at with an exception object
// that raises the overflow's error once the pad's clean-ups have run
// (landing.h); false when no object can be made. The handler then returns
// into the pad, and the raise from the fault is over.
bool pass_through_landing_pad(ucontext_t& context) noexcept {
  _Unwind_Exception* passing = exception_passing_through(stepped_error, faulting_pc(context));
  if (passing == nullptr) return false;
  enter_landing_pad(context, overflow_landing_pad(), passing);
  end_raise();
  return true;
}

// The placement of a stack overflow where the code cannot be stepped: from
// the faulting instruction where it is a call; from an access of the
// function's own frame (a push, a store into the frame, the probe of a
// large allocation), which the compiler takes for one that cannot trap, at
// the next call in the function, whose listing tells the objects that exist
// there, when the unwind tables give the frame the same rules there (its
// address, and where it keeps each of the caller's registers) and its
// listing runs clean-ups alone (a catch clause there, inside a try block
// that the fault may precede, would take an error that is not its own);
// otherwise the frame is still being built (the prologue's push or store),
// its objects do not exist yet, and the error leaves it from the caller's
// call.
void place_without_stepping(ucontext_t& context) noexcept {
  const void* pc = faulting_pc(context);
  if (!has_exception_table(pc) || is_call_at_fault(context)) return;
  const void* call = next_call_in_function(pc);
  if (call != nullptr && same_frame_at(pc, call) && !exception_table_catches_at(pc, call)) {
    set_faulting_pc(context, call);
    return;
  }
  leave_frame_under_construction(context);
}

// The listing of the first call after `pc` in its function; not listed
// when there is none.
call_site_listing next_call_listing(const void* pc) noexcept {
  const void* call = next_call_in_function(pc);
  return call == nullptr ? call_site_listing{} : listing_at(pc, call);
}

// Whether the overflow at `pc` is raised where it happened (see
// place_stack_overflow): the exception table's listing of the faulting
// instruction, or the frames above, tell the objects that exist there.
bool is_exact_place(const call_site_listing& listing, const ucontext_t& context,
                    const void* pc) noexcept {
  if (!listing.has_table) return way_out_is_listed(pc);
  if (!listing.listed) return false;
  if (is_call_at_fault(context)) return true;
  return listed_access_is_exact(listing, is_frame_access_at_fault(context),
                                [pc] { return next_call_listing(pc); });
}

}  // namespace

bool follow_step(step_outcome outcome, ucontext_t& context) {
  if (outcome == step_outcome::step_on) return true;
  end_overflow_stepping(context);
  if (outcome == step_outcome::give_up) end_with(stepped_error);
  if (outcome == step_outcome::land_past_catches && pass_through_landing_pad(context)) return true;
  if (outcome == step_outcome::cannot_step) place_without_stepping(context);
  if (outcome == step_outcome::leave_frame || outcome == step_outcome::land_past_catches) {
    leave_frame_under_construction(context);
  }
  return false;
}

// Places a stack overflow where the error can leave its frame with each
// object that exists destroyed once. A function's exception table is the
// compiler's word on the instructions it takes for ones that may raise; on
// the others its call sites say nothing. So the error is raised where it
// happened from a call that the table lists, from an access through a
// pointer (into an allocation that jumped past the limit, say) that it
// lists with the clean-ups of the objects that exist there, and from a
// function without a table, which has no objects to destroy, when the
// frames above list the way out. Anywhere else (an access of the frame
// itself, which the compiler takes for one that cannot trap; an access
// listed with no landing pad, as clang++ lists the stretch between two
// calls that may raise although objects built in it exist, unless the next
// call is in a try block whose landing pad it cannot pass as clean-ups alone;
// a call listed nowhere) the code runs on, stepped, to the place stepping.h
// tells, once the room holds the faulting access; without room or where the processor cannot step,
// place_without_stepping guesses. Returns true when stepping began and the
// handler returns into the code.
bool place_stack_overflow(const errors::fault_error& error, ucontext_t& context,
                          std::uintptr_t address, void (*trap_handler)(int, siginfo_t*, void*)) {
  const void* pc = faulting_pc(context);
  if (is_exact_place(listing_at(pc, pc), context, pc)) return false;
  if (stack_room_holds(address)) {
    stepped_error = error;
    const step_outcome outcome = begin_overflow_stepping(context, trap_handler);
    if (outcome != step_outcome::cannot_step || overflow_stepping_under_way()) {
      return follow_step(outcome, context);
    }
  }
  place_without_stepping(context);
  return false;
}

const errors::fault_error& overflow_error() noexcept {
  return stepped_error;
}

// Whether the error raised from the call at `pc`, in the frame the search is
// in, leaves with each object that exists destroyed once:
// - in a function with an exception table, when the table lists the call
//   with clean-ups alone, or with a catch clause whose try blocks held the
//   overflow too (same_try_blocks);
//   a catch clause whose try block began after the overflow: the error
//   passes through its landing pad as through clean-ups alone where it
//   can (lands_past_catches), and leaves the frame from its caller's call
//   where it cannot;
// - in a function without one (nothing to destroy), when the frames above
//   list the way out.
// A call listed nowhere is run through.
step_outcome outcome_at_call(std::uintptr_t pc, std::uintptr_t origin_pc,
                             std::uintptr_t& landing_pad) noexcept {
  const auto* at = reinterpret_cast<const void*>(pc);
  const call_site_listing call = listing_at(at, at);
  if (!call.has_table)
    return way_out_is_listed(at) ? step_outcome::raise_here : step_outcome::step_on;
  if (!call.listed) return step_outcome::step_on;
  if (call.action == 0) return step_outcome::raise_here;
  const call_site_listing origin = listing_at(at, reinterpret_cast<const void*>(origin_pc));
  if (same_try_blocks(origin, call)) return step_outcome::raise_here;
  if (!lands_past_catches(origin, call)) return step_outcome::leave_frame;
  landing_pad = call.landing_pad_entry;
  return step_outcome::land_past_catches;
}

}  // namespace faults_internal
