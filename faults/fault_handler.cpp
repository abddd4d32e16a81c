// Installing and removing the fault handler: the platform's part, and the
// unhandled-error path's ways of last resort that go with it. And the part of
// every platform's handler that knows no platform: re-entry and the error in
// flight.
#include "faults/fault_handler.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string_view>

#include "errors/errors.h"
#include "errors/last_resort.h"
#include "errors/report.h"
#include "faults/internal/platform.h"
#include "faults/internal/raise.h"

namespace errors {
namespace {

constinit bool installed = false;

}  // namespace

void install_SEH_handler() {
  if (installed) return;
  installed = true;
  faults_internal::install_platform_fault_handler();
  install_last_resort_handlers();
}

void remove_SEH_handler() {
  if (!installed) return;
  installed = false;
  remove_last_resort_handlers();
  faults_internal::remove_platform_fault_handler();
}

}  // namespace errors

namespace faults_internal {
namespace {

// The error of the fault being raised, for a fault that interrupts its raise,
// and whether a raise is under way. Written by the handled thread alone.
constinit errors::raised_error error_in_flight;
constinit volatile std::sig_atomic_t raising = 0;

// The error of a stack overflow. The overflow used up the stack's guard,
// and its unwinding ran in room that goes back once a handler is done with
// the error: when it is destroyed, well above the place of the overflow.
class stack_overflow_error final : public errors::error {
 public:
  explicit stack_overflow_error(const errors::raised_error& occurrence)
      : errors::error(occurrence) {}
  stack_overflow_error(const stack_overflow_error&) = default;
  stack_overflow_error& operator=(const stack_overflow_error&) = delete;
  ~stack_overflow_error() override { rearm_after_stack_overflow(); }
};

}  // namespace

// The raise makes the error, which is taken here at once and thrown on as
// one of the overflow.
void raise_stack_overflow(const errors::fault_error& error, const void* faulting_pc) {
  try {
    errors::raise_from_signal_handler(*error.kind, error.message, faulting_pc);
  } catch (const errors::error& raised) {
    throw stack_overflow_error(raised.occurrence());
  }
}

void end_if_no_error_can_be_raised(bool during_raise) noexcept {
  // The unhandled-error path has reported and is exiting: nothing is left to
  // raise into, and a second report would follow the first.
  if (errors::unhandled_exit_under_way()) errors::end_at_once(errors::raised_error{});
  if (const errors::raised_error* reported = errors::error_being_reported()) {
    errors::end_at_once(*reported);
  }
  if (during_raise) errors::end_at_once(error_in_flight);
}

void begin_raise(const errors::fault_error& error) noexcept {
  raising = 1;
  error_in_flight = raised_error_of(error);
}

void end_raise() noexcept {
  raising = 0;
  error_in_flight.id = nullptr;
}

bool raise_under_way() noexcept {
  return raising != 0;
}

errors::raised_error raised_error_of(const errors::fault_error& error) noexcept {
  errors::raised_error e;
  e.id = error.kind;
  const std::string_view message = error.message != nullptr ? error.message : "";
  e.msg_length =
      static_cast<std::int32_t>(std::min<std::size_t>(message.size(), errors::max_message_length));
  message.copy(e.msg, static_cast<std::size_t>(e.msg_length));
  return e;
}

void end_with(const errors::fault_error& error) noexcept {
  errors::end_at_once(raised_error_of(error));
}

}  // namespace faults_internal
