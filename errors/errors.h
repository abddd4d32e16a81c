// Error kinds, the raised-error record, and the ways to raise an error.
//
// Every failure of the system is an error of a named kind carrying a message
// of at most 200 characters. A raise fills its thread's current error and then
// throws a C++ exception that carries a copy of it; handlers are catch
// clauses and clean-up actions are destructors.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace errors {

// One static record per kind. `htable_ptr` links the kind into its chain of
// the kind registry and is written only while the kinds are registered.
// Nothing reads lang, import_code or raise_hook: they keep the record's layout.
struct error_kind {
  bool not_handled_by_others;  // true only for the abort signal
  char lang;
  std::int32_t name_length;  // length of full_name counting its NUL
  const char* full_name;
  mutable const error_kind* htable_ptr;
  std::int32_t import_code;
  void (*raise_hook)();

  // The full name without its terminator.
  std::string_view name() const { return {full_name, static_cast<std::size_t>(name_length - 1)}; }
};

// ORDER KINDS: the fourteen kinds; kinds.cpp defines them in this order.
extern const error_kind abort_signal;
extern const error_kind tasking_error;
extern const error_kind storage_error;
extern const error_kind program_error;
extern const error_kind numeric_error;
extern const error_kind constraint_error;
extern const error_kind status_error;
extern const error_kind mode_error;
extern const error_kind name_error;
extern const error_kind use_error;
extern const error_kind device_error;
extern const error_kind end_error;
extern const error_kind data_error;
extern const error_kind layout_error;

// The longest message an error carries, in characters (a longer one is cut),
// and the most return addresses its record keeps.
inline constexpr int max_message_length = 200;
inline constexpr int max_tracebacks = 50;

// The record of one raise. The no-error value has a null id, msg_length 0,
// 200 blanks in msg and zero elsewhere. Nothing reads cleanup_flag,
// exception_raised or private_data: they keep the record's layout.
struct raised_error {
  const error_kind* id = nullptr;
  std::int32_t msg_length = 0;
  char msg[max_message_length] = {};
  bool cleanup_flag = false;
  bool exception_raised = false;
  std::int32_t pid = 0;
  std::int32_t num_tracebacks = 0;
  void* tracebacks[max_tracebacks] = {};
  void* private_data = nullptr;

  constexpr raised_error() {
    for (char& c : msg) c = ' ';
  }
  // Copies id, msg_length, num_tracebacks, pid, cleanup_flag, the valid part
  // of msg and of tracebacks; exception_raised and private_data are not copied.
  // The counts are clamped to 0..200 and 0..50 on the way.
  raised_error(const raised_error& other);
  raised_error& operator=(const raised_error& other);

  // The valid part of msg and of tracebacks. A record filled by hand may
  // hold any counts; these clamp them to the record's room.
  std::string_view message() const;
  int traceback_count() const;
};

// The calling thread's current error: every raise on that thread overwrites it
// in place. Each thread has its own, so that errors raised on two threads at
// once do not mix.
raised_error& current_error();

// The C++ exception thrown by every raise; it carries a copy of the current
// error as it was at the raise. Catch `error` to handle any kind that a
// catch-all handler may take; catch `raised_exception` to take every kind.
class raised_exception : public std::exception {
 public:
  explicit raised_exception(const raised_error& occurrence);
  // The same, carrying `detail` too (see detail()).
  raised_exception(const raised_error& occurrence, std::shared_ptr<const std::string> detail);
  const raised_error& occurrence() const noexcept { return occurrence_; }
  const error_kind& kind() const noexcept { return *occurrence_.id; }
  std::string_view message() const noexcept { return occurrence_.message(); }
  bool is(const error_kind& k) const noexcept { return occurrence_.id == &k; }
  // The message, NUL-terminated.
  const char* what() const noexcept override { return text_; }
  // What the program may show or log beyond the message, which names the
  // library's place alone: for a file that cannot be opened, "<path>: <the
  // system's reason>". Empty for the other errors, and for an error raised
  // again from its record (reraise). No report writes it.
  std::string_view detail() const noexcept { return detail_ ? *detail_ : std::string_view(); }

 private:
  raised_error occurrence_;
  char text_[max_message_length + 1];
  std::shared_ptr<const std::string> detail_;
};

// Kinds a catch-all handler takes (every kind but the abort signal).
class error : public raised_exception {
  using raised_exception::raised_exception;
};

// Kinds with not_handled_by_others set; `catch (const error&)` lets them pass.
class abort_exception : public raised_exception {
  using raised_exception::raised_exception;
};

// Raises `kind` with `text` as its message, cut to its first 200 characters.
[[noreturn]] void raise_exception(const error_kind& kind, std::string_view text);

// Raises `kind` with the message "file:line text", cut as the location rules
// say: the line number only when it fits whole, the text only after at most
// 198 characters. `line` 0 appends no line number, a null `text` nothing.
[[noreturn]] void raise_with_location_and_msg(const error_kind& kind, const char* file, int line,
                                              const char* text = nullptr);

// Raises raise_with_location_and_msg's error, captured (when
// exception_tracebacks is on) from `caller`, the return address into the code
// the error is raised for. The check raisers use it so that their own frames
// stay out of the call stack.
[[noreturn]] void raise_with_location_from(const error_kind& kind, const char* file, int line,
                                           const char* text, const void* caller);

// Raises `kind` with `text` alone as its message; used by the fault handler.
// `faulting_pc`, the address of the faulting instruction, is where a captured
// call stack starts; null starts it at the caller.
[[noreturn]] void raise_from_signal_handler(const error_kind& kind, const char* text,
                                            const void* faulting_pc = nullptr);

// Raises a kept error again with its kind, message, pid and call stack. The
// no-error value (a null id) raises constraint_error as the queries do.
[[noreturn]] void reraise(const raised_error& occurrence);

// The allocator's failure: storage_error with "heap exhausted".
[[noreturn]] void raise_heap_exhausted();

// raise_with_location_and_msg for constraint_error, program_error and
// storage_error: the message "file:line text".
[[noreturn]] void raise_constraint_error_msg(const char* file, int line, const char* text);
[[noreturn]] void raise_program_error_msg(const char* file, int line, const char* text);
[[noreturn]] void raise_storage_error_msg(const char* file, int line, const char* text);

// Queries on a raised error; each raises constraint_error
// ("a-except:<line> explicit raise") when the error's id is null.
std::string_view exception_name(const raised_error& e);
std::string_view exception_message(const raised_error& e);

// Writes the information text of `e` (name, message, PID, call stack) into
// `out` of `capacity` bytes, returning its length. The text is at most
// information_capacity long, so a buffer of that size always holds it.
inline constexpr int information_capacity = 1600;
int exception_information(const raised_error& e, char* out, int capacity);

}  // namespace errors
