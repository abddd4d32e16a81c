// The unhandled-error path and the information text of a raised error.
#include "errors/report.h"

#include <cstdio>
#include <cstdlib>

#include "errors/errors.h"
#include "errors/finalization.h"

namespace errors {
namespace {

constexpr const char* kExceptUnit = "a-except";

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

bool is_abort_form(const raised_error& e) {
  return e.id->full_name[0] == '_';
}

}  // namespace

int exception_information(const raised_error& e, char* out, int capacity) {
  if (e.id == nullptr) rcheck_04(kExceptUnit, 796);
  text_builder info(out, capacity);
  if (!is_abort_form(e)) {
    info.append("Exception name: ");
    info.append(e.id->name());
    info.append("\n");
    if (e.msg_length > 0) {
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
  if (e.num_tracebacks != 0) {
    info.append("Call stack traceback locations:\n");
    for (int i = 0; i < e.num_tracebacks; ++i) {
      if (i > 0) info.append(" ");
      info.append_hex(reinterpret_cast<std::uintptr_t>(e.tracebacks[i]));
    }
    info.append("\n");
  }
  return info.length();
}

void to_stderr(std::string_view text) noexcept {
  for (char c : text) {
    if (c != '\r') std::fputc(static_cast<unsigned char>(c), stderr);
  }
}

void write_report(const raised_error& e) noexcept {
  if (is_abort_form(e)) {
    to_stderr("\nExecution terminated by abort of environment task\n");
  } else if (e.num_tracebacks == 0) {
    to_stderr("\nraised ");
    to_stderr(e.id->name());
    if (e.msg_length > 0) {
      to_stderr(" : ");
      to_stderr(e.message());
    }
    to_stderr("\n");
  } else {
    to_stderr("\nExecution terminated by unhandled exception\n");
    char info[information_capacity];
    const int length = exception_information(e, info, information_capacity);
    to_stderr(std::string_view(info, static_cast<std::size_t>(length)));
  }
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

void last_chance_handler(const raised_error& e) noexcept {
  write_report(shut_down_for(e));
  unhandled_terminate();
}

void unhandled_terminate() noexcept {
  std::exit(1);
}

}  // namespace errors
