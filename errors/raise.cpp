// Raising: filling the current error and throwing it. Every message that a
// raise builds is built here: the location, the check texts, the instance's
// place, the allocator's failure and a failed clean-up's; the faults take
// theirs whole from the fault table (fault_table.cpp).
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "errors/errors.h"
#include "errors/internal/call_stack.h"
#include "errors/internal/exception_reserve.h"
#include "errors/internal/messages.h"
#include "errors/kind_registry.h"
#include "errors/location.h"

namespace errors {

// ORDER CHECKS
constinit const check_failure check_failures[check_failure_count] = {
    {&constraint_error, "access check failed"},
    {&constraint_error, "access parameter is null"},
    {&constraint_error, "discriminant check failed"},
    {&constraint_error, "divide by zero"},
    {&constraint_error, "explicit raise"},
    {&constraint_error, "index check failed"},
    {&constraint_error, "invalid data"},
    {&constraint_error, "length check failed"},
    {&constraint_error, "null Exception_Id"},
    {&constraint_error, "null-exclusion check failed"},
    {&constraint_error, "overflow check failed"},
    {&constraint_error, "partition check failed"},
    {&constraint_error, "range check failed"},
    {&constraint_error, "tag check failed"},
    {&program_error, "access before elaboration"},
    {&program_error, "accessibility check failed"},
    {&program_error, "all guards closed"},
    {&program_error, "duplicated entry address"},
    {&program_error, "explicit raise"},
    {&program_error, "finalize/adjust raised exception"},
    {&program_error, "implicit return with No_Return"},
    {&program_error, "misaligned address value"},
    {&program_error, "missing return"},
    {&program_error, "overlaid controlled object"},
    {&program_error, "potentially blocking operation"},
    {&program_error, "stubbed subprogram called"},
    {&program_error, "unchecked union restriction"},
    {&program_error, "illegal use of remote access-to-class-wide type, see RM E.4(18)"},
    {&storage_error, "empty storage pool"},
    {&storage_error, "explicit raise"},
    {&storage_error, "infinite recursion"},
    {&storage_error, "object too large"},
    {&storage_error, "restriction violation"},
};

namespace {

// The message of the allocator's failure.
constexpr std::string_view heap_exhausted = "heap exhausted";

// Appends characters to the message of an error, never past 200.
class message_builder {
 public:
  explicit message_builder(raised_error& e) : e_(e) {}
  int length() const { return e_.msg_length; }
  void append(char c) {
    if (e_.msg_length < max_message_length) e_.msg[e_.msg_length++] = c;
  }
  // A null text is an empty one.
  void append_until_nul(const char* s) {
    if (s == nullptr) return;
    // The length test ends the walk once the message is full, so the rest of a long text is not
    // read.
    for (; *s != '\0' && length() < max_message_length; ++s) append(*s);
  }
  // Writes the lowest `digits` digits, filled in from the right: 409 with 3 digits stores '9',
  // '0', '4' into text[2], text[1], text[0]. `digits` may be at most 16; decimal_digits gives at
  // most 10 for a 32-bit int.
  void append_decimal(int value, int digits) {
    char text[16];
    for (int i = digits - 1; i >= 0; --i, value /= 10)
      text[i] = static_cast<char>('0' + value % 10);
    for (int i = 0; i < digits; ++i) append(text[i]);
  }

 private:
  raised_error& e_;
};

int decimal_digits(int value) {
  int digits = 1;
  while (value >= 10) value /= 10, ++digits;
  return digits;
}

// Starts a raise: the current error gets the kind and an empty message.
raised_error& begin_raise(const error_kind& kind) {
  raised_error& e = current_error();
  e.id = &kind;
  // The old characters stay in msg; only msg_length says how many of them count.
  e.msg_length = 0;
  e.pid = 0;
  e.num_tracebacks = 0;
  e.cleanup_flag = false;
  e.exception_raised = false;
  return e;
}

// The line of reraise's check of the no-error value.
constexpr int reraise_check_line = 1105;

// Per thread, as the current error is.
constinit thread_local bool exception_allocation = false;

// Throws a copy of the current error, with its detail when it has one.
[[noreturn]] void propagate(const raised_error& e,
                            std::shared_ptr<const std::string> detail = nullptr) {
  // The mark has to be set before the throw expression allocates; the constructor of
  // raised_exception clears it. If the allocation fails, no constructor runs and std::terminate
  // finds the mark still set.
  errors_internal::begin_exception_allocation();
  // The kind picks the C++ type, so catch clauses can tell the two apart; of the kinds in
  // kinds.cpp only abort_signal goes out as abort_exception. The kind pointer must not be null
  // here.
  if (e.id->not_handled_by_others) throw abort_exception(e, detail);
  throw error(e, std::move(detail));
}

// Propagates `e`; with call-stack capture on, the call stack from `caller`
// goes into the error first.
[[noreturn]] void capture_and_propagate(raised_error& e, const void* caller,
                                        std::shared_ptr<const std::string> detail = nullptr) {
  // With capture off, num_tracebacks keeps the 0 that begin_raise gave it.
  if (exception_tracebacks != 0) {
    e.num_tracebacks = errors_internal::capture_call_stack(e.tracebacks, max_tracebacks, caller);
  }
  propagate(e, std::move(detail));
}

[[noreturn]] void raise_text(const error_kind& kind, std::string_view text, const void* caller) {
  raised_error& e = begin_raise(kind);
  // A longer text is cut, not refused: of 250 characters the first 200 are kept. The text needs no
  // terminator.
  e.msg_length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), max_message_length));
  std::copy_n(text.data(), e.msg_length, e.msg);
  capture_and_propagate(e, caller);
}

}  // namespace

// Runs the default constructor first, because the assignment leaves exception_raised alone and
// fills only the used part of the arrays.
raised_error::raised_error(const raised_error& other) : raised_error() {
  *this = other;
}

// Takes the lengths through message() and traceback_count(), so a copy has lengths within its
// arrays even when the source's are out of range. exception_raised is not copied and keeps the
// target's value. The self test matters to reraise, which may be handed the current error itself.
raised_error& raised_error::operator=(const raised_error& other) {
  if (this == &other) return *this;
  id = other.id;
  msg_length = static_cast<std::int32_t>(other.message().size());
  num_tracebacks = other.traceback_count();
  pid = other.pid;
  cleanup_flag = other.cleanup_flag;
  std::copy_n(other.msg, msg_length, msg);
  std::copy_n(other.tracebacks, num_tracebacks, tracebacks);
  return *this;
}

// A negative length gives an empty view and one of 250 gives 200 characters. The view points into
// this error: for the current error, the next raise on the thread overwrites what it shows.
std::string_view raised_error::message() const {
  return {msg, static_cast<std::size_t>(std::clamp(msg_length, 0, max_message_length))};
}

int raised_error::traceback_count() const {
  return std::clamp(num_tracebacks, 0, max_tracebacks);
}

namespace {
// constinit makes the compiler refuse a raised_error that needs run-time initialisation, so no
// constructor runs at a thread's first raise.
constinit thread_local raised_error the_current_error;
}  // namespace

raised_error& current_error() {
  return the_current_error;
}

raised_exception::raised_exception(const raised_error& occurrence)
    : raised_exception(occurrence, nullptr) {}

raised_exception::raised_exception(const raised_error& occurrence,
                                   std::shared_ptr<const std::string> detail)
    : occurrence_(occurrence), detail_(std::move(detail)) {
  // This body runs only after the exception's memory was obtained, which is what the mark waits
  // for.
  errors_internal::end_exception_allocation();
  // msg has no terminator, so text_ holds a terminated copy and needs room for max_message_length
  // + 1 characters.
  std::copy_n(occurrence_.msg, occurrence_.msg_length, text_);
  text_[occurrence_.msg_length] = '\0';
}

// The return address is taken here and not in raise_text, so that a captured call stack starts at
// the code that called this function.
void raise_exception(const error_kind& kind, std::string_view text) {
  raise_text(kind, text, __builtin_return_address(0));
}

void raise_with_location_and_msg(const error_kind& kind, const char* file, int line,
                                 const char* text) {
  raise_with_location_from(kind, file, line, text, __builtin_return_address(0));
}

namespace {

// Starts a raise of `kind` with the message "file:line text", cut as the
// location rules say.
raised_error& begin_location_raise(const error_kind& kind, const char* file, int line,
                                   const char* text) {
  raised_error& e = begin_raise(kind);
  message_builder message(e);
  message.append_until_nul(file);
  if (line > 0) {
    const int digits = decimal_digits(line);
    if (message.length() <= max_message_length - (digits + 1)) {
      message.append(':');
      message.append_decimal(line, digits);
    }
  }
  // Asks for room for the space and at least one character of text; unlike the line number, the
  // text itself may be cut. An empty text still adds the space.
  if (text != nullptr && message.length() <= max_message_length - 2) {
    message.append(' ');
    message.append_until_nul(text);
  }
  return e;
}

}  // namespace

void raise_with_location_from(const error_kind& kind, const char* file, int line, const char* text,
                              const void* caller) {
  capture_and_propagate(begin_location_raise(kind, file, line, text), caller);
}

void raise_at(const error_kind& kind, location at, std::optional<std::string_view> instance_place) {
  const void* const caller = __builtin_return_address(0);
  // This call does not return, so instance_place holds a value from here on.
  if (!instance_place) raise_with_location_from(kind, at.unit, at.line, nullptr, caller);
  // The message holds at most max_message_length characters, so a longer
  // place would be cut anyway.
  constexpr std::string_view instantiated_at = "instantiated at ";
  // A buffer on the stack, 16 + 200 + 1 characters, keeps the raise from needing the heap for its
  // message.
  char text[instantiated_at.size() + max_message_length + 1];
  char* end = std::copy(instantiated_at.begin(), instantiated_at.end(), text);
  const std::size_t kept =
      std::min(instance_place->size(), static_cast<std::size_t>(max_message_length));
  end = std::copy_n(instance_place->data(), kept, end);
  *end = '\0';
  raise_with_location_from(kind, at.unit, at.line, text, caller);
}

void raise_at_with_detail(const error_kind& kind, location at, std::string_view detail) {
  const void* const caller = __builtin_return_address(0);
  std::shared_ptr<const std::string> kept;
  try {
    // The detail is copied before begin_location_raise touches the current error: a failing
    // allocation may itself raise storage_error through this code and overwrite that error.
    kept = std::make_shared<const std::string>(detail);
  } catch (const std::exception&) {
    // No memory for the detail (bad_alloc, or the heap's storage_error): the
    // error goes without it.
  }
  capture_and_propagate(begin_location_raise(kind, at.unit, at.line, nullptr), caller,
                        std::move(kept));
}

void raise_check_at(check which, location at, const void* caller) {
  // A number that names no check fails a range check of its own.
  const int index = static_cast<int>(which);
  // check is stored as an unsigned byte, so the index cannot be negative and the upper bound is
  // the only test needed. The value 40 takes row 12, "range check failed".
  const check_failure& failure =
      check_failures[index < check_failure_count ? index : static_cast<int>(check::range)];
  raise_with_location_from(*failure.kind, at.unit, at.line, failure.text,
                           caller != nullptr ? caller : __builtin_return_address(0));
}

void raise_from_signal_handler(const error_kind& kind, const char* text, const void* faulting_pc) {
  raise_with_location_from(kind, text, 0, nullptr,
                           faulting_pc != nullptr ? faulting_pc : __builtin_return_address(0));
}

void reraise(const raised_error& occurrence) {
  if (occurrence.id == nullptr)
    raise_check_at(check::explicit_raise, {a_except, reraise_check_line});
  // The occurrence becomes the thread's current error again before the throw. Going straight to
  // propagate keeps the call stack recorded at the first raise instead of capturing a new one; no
  // detail is passed on.
  current_error() = occurrence;
  propagate(current_error());
}

// The message comes from static storage, so only the exception object itself needs memory.
void raise_heap_exhausted() {
  raise_text(storage_error, heap_exhausted, __builtin_return_address(0));
}

void raise_constraint_error_msg(const char* file, int line, const char* text) {
  raise_with_location_from(constraint_error, file, line, text, __builtin_return_address(0));
}
void raise_program_error_msg(const char* file, int line, const char* text) {
  raise_with_location_from(program_error, file, line, text, __builtin_return_address(0));
}
void raise_storage_error_msg(const char* file, int line, const char* text) {
  raise_with_location_from(storage_error, file, line, text, __builtin_return_address(0));
}

}  // namespace errors

namespace errors_internal {

void begin_exception_allocation() noexcept {
  errors::exception_allocation = true;
}
void end_exception_allocation() noexcept {
  errors::exception_allocation = false;
}
bool exception_allocation_pending() noexcept {
  return errors::exception_allocation;
}

// Sets the kind and the 14 characters of the message only; the other fields keep their values. It
// works on the caller's error and leaves the thread's current one untouched.
void make_heap_exhausted(errors::raised_error& e) noexcept {
  e.id = &errors::storage_error;
  e.msg_length = static_cast<std::int32_t>(errors::heap_exhausted.size());
  errors::heap_exhausted.copy(e.msg, errors::heap_exhausted.size());
}

void raise_finalization_failure(const errors::raised_error& failure) {
  // raise_exception does not return, so what follows handles an empty message only. The failure's
  // own kind is lost here; its message alone goes on under program_error.
  if (failure.msg_length > 0) errors::raise_exception(errors::program_error, failure.message());
  std::string text = "exception ";
  text += errors::exception_name(failure);
  text += " raised during finalization";
  // The characters are copied into the current error before the throw, so unwinding may destroy
  // the local string.
  errors::raise_exception(errors::program_error, text);
}

}  // namespace errors_internal

namespace errors {

std::string_view exception_name(const raised_error& e) {
  // An error without a kind has no name to give: the query raises constraint_error with
  // "a-except:766 explicit raise" instead.
  if (e.id == nullptr) raise_check_at(check::explicit_raise, {a_except, 766});
  return e.id->name();
}

// The view points into `e` and lasts no longer than it. The kind is tested first, so an empty
// result means a raised error without a message.
std::string_view exception_message(const raised_error& e) {
  if (e.id == nullptr) raise_check_at(check::explicit_raise, {a_except, 781});
  return e.message();
}

}  // namespace errors
