// The unhandled-error path and the information text of a raised error.
#include "errors/report.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "errors/errors.h"
#include "errors/finalization.h"
#include "errors/location.h"

namespace errors {
namespace {

// The line of the report's check of the no-error value.
constexpr int report_check_line = 1263;
// Room for the longest report: its first line and the information text.
constexpr int report_capacity = information_capacity + 64;

// Appends text to a caller's buffer, never past its capacity.
class text_builder {
 public:
  text_builder(char* out, int capacity) : out_(out), capacity_(capacity) {}
  int length() const { return length_; }
  void append(std::string_view text) {
    for (char c : text) {
      if (length_ < capacity_) out_[length_++] = c;
    }
  }
  void append_hex(std::uintptr_t value) {
    char digits[2 * sizeof value];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value % 16];
      value /= 16;
    } while (value != 0);
    append("0x");
    while (n > 0) append(std::string_view(&digits[--n], 1));
  }
  void append_decimal(std::int32_t value) {
    char digits[12];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) append(std::string_view(&digits[--n], 1));
  }

 private:
  char* out_;
  int capacity_;
  int length_ = 0;
};

// The most bytes a write to a pipe keeps whole, on every system this runs
// on: a report is far shorter, and goes in one write.
constexpr std::size_t whole_write = 4096;

// Calls `out` with the characters of `text`, the CRs left out, in pieces of
// at most whole_write bytes, each as (data, size).
template <typename Out>
void for_each_piece_without_cr(std::string_view text, Out out) noexcept {
  char piece[whole_write];
  std::size_t length = 0;
  for (const char c : text) {
    if (c == '\r') continue;
    piece[length++] = c;
    if (length == sizeof piece) {
      out(piece, length);
      length = 0;
    }
  }
  if (length > 0) out(piece, length);
}

bool is_abort_form(const raised_error& e) {
  return e.id->full_name[0] == '_';
}

// The error the unhandled-error path reports, from its report to the exit.
constinit const raised_error* being_reported = nullptr;

// Set when a thread enters the unhandled-error path.
constinit std::atomic<bool> unhandled_entered = false;

constinit exit_hook the_exit_hook = nullptr;

// The error that the queries raise for the no-error value, made by raising it
// once, on first need.
const raised_error& no_error_check() noexcept {
  static const raised_error check = [] {
    raised_error made;
    try {
      raise_check_at(check::explicit_raise, {a_except, report_check_line});
    } catch (const raised_exception& x) {
      made = x.occurrence();
    }
    return made;
  }();
  return check;
}

// `e`, or for the no-error value the error the queries would raise.
const raised_error& reportable(const raised_error& e) noexcept {
  return e.id != nullptr ? e : no_error_check();
}

}  // namespace

int exception_information(const raised_error& e, char* out, int capacity) {
  if (e.id == nullptr) raise_check_at(check::explicit_raise, {a_except, 796});
  text_builder info(out, capacity);
  if (!is_abort_form(e)) {
    info.append("Exception name: ");
    info.append(e.id->name());
    info.append("\n");
    if (!e.message().empty()) {
      info.append("Message: ");
      info.append(e.message());
      info.append("\n");
    }
  }
  if (e.pid != 0) {
    info.append("PID: ");
    info.append_decimal(e.pid);
    info.append("\n");
  }
  if (e.traceback_count() != 0) {
    info.append("Call stack traceback locations:\n");
    for (int i = 0; i < e.traceback_count(); ++i) {
      if (i > 0) info.append(" ");
      info.append_hex(reinterpret_cast<std::uintptr_t>(e.tracebacks[i]));
    }
    info.append("\n");
  }
  return info.length();
}

void to_stderr(std::string_view text) noexcept {
  for_each_piece_without_cr(text, [](const char* piece, std::size_t size) {
    // Carried on where a signal interrupted the write.
    for (;;) {
      const std::size_t written = std::fwrite(piece, 1, size, stderr);
      piece += written;
      size -= written;
      if (size == 0 || errno != EINTR || std::ferror(stderr) == 0) return;
      std::clearerr(stderr);
    }
  });
}

int format_report(const raised_error& e, char* out, int capacity) noexcept {
  text_builder report(out, capacity);
  if (is_abort_form(e)) {
    report.append("\nExecution terminated by abort of environment task\n");
  } else if (e.traceback_count() == 0) {
    report.append("\nraised ");
    report.append(e.id->name());
    if (!e.message().empty()) {
      report.append(" : ");
      report.append(e.message());
    }
    report.append("\n");
  } else {
    report.append("\nExecution terminated by unhandled exception\n");
    char info[information_capacity];
    const int length = exception_information(e, info, information_capacity);
    report.append(std::string_view(info, static_cast<std::size_t>(length)));
  }
  return report.length();
}

void write_report(const raised_error& e) noexcept {
  const raised_error& reported = reportable(e);
  char text[report_capacity];
  const int length = format_report(reported, text, report_capacity);
  to_stderr(std::string_view(text, static_cast<std::size_t>(length)));
}

raised_error shut_down_for(const raised_error& e) noexcept {
  try {
    prog_final();
  } catch (const raised_exception& later) {
    // prog_final ran once; taking the path again would not run it twice.
    return later.occurrence();
  }
  return e;
}

const raised_error* error_being_reported() noexcept {
  return being_reported;
}

void end_at_once(const raised_error& e) noexcept {
  char text[report_capacity];
  const int length = e.id != nullptr ? format_report(e, text, report_capacity) : 0;
  // A failed write loses the rest of its piece only. A piece's size fits the
  // unsigned count that Windows' write takes.
  for_each_piece_without_cr(std::string_view(text, static_cast<std::size_t>(length)),
                            [](const char* piece, std::size_t size) {
                              while (size > 0) {
                                const auto n =
                                    ::write(STDERR_FILENO, piece, static_cast<unsigned>(size));
                                if (n < 0 && errno == EINTR) continue;
                                if (n <= 0) break;
                                piece += n;
                                size -= static_cast<std::size_t>(n);
                              }
                            });
  ::_exit(1);
}

bool unhandled_end_under_way() noexcept {
  return unhandled_entered.load(std::memory_order_acquire);
}

void wait_for_unhandled_end() noexcept {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void last_chance_handler(const raised_error& e) noexcept {
  unhandled_entered.store(true, std::memory_order_release);
  if (being_reported != nullptr) end_at_once(*being_reported);
  // An error that prog_final raises is the one reported. One that ends in
  // std::terminate instead (out of a noexcept clean-up) enters here again
  // before the report, and is reported there; this call never resumes.
  static raised_error reported;
  reported = shut_down_for(reportable(e));
  being_reported = &reported;
  write_report(reported);
  unhandled_terminate();
}

void unhandled_terminate() noexcept {
  if (the_exit_hook != nullptr) the_exit_hook();
  std::exit(1);
}

void set_exit_hook(exit_hook hook) noexcept {
  the_exit_hook = hook;
}

}  // namespace errors
