// A program that starts the text streams as testmarlow does, runs the
// operations named by its arguments on the standard files, and shuts down.
//
// Each operation's result goes to the stream library's standard error as
// "<argument> -> <result>", past the text streams: a character read, true or
// false, "ok", the counters, or "KIND message" for an error.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "errors/finalization.h"
#include "errors/kind_registry.h"
#include "tests/support/error_text.h"
#include "text_streams/text_io.h"

namespace {

namespace ts = text_streams;

std::string counters(ts::file_type f) {
  return std::to_string(f->page) + "," + std::to_string(f->line) + "," + std::to_string(f->col) +
         (f->before_lm ? " before_lm" : "") + (f->before_lm_pm ? " before_lm_pm" : "");
}

std::string show(char c) {
  if (c >= 0x20 && c < 0x7f) return std::string(1, c);
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned char>(c));
  return text;
}

// Runs one operation; "put:TEXT" writes TEXT.
std::string run(std::string_view op) {
  if (op.starts_with("put:")) {
    ts::put(op.substr(4));
    return "ok";
  }
  if (op.starts_with("put_char:")) {
    ts::put(op[9]);
    return "ok";
  }
  if (op == "new_line")
    ts::new_line();
  else if (op == "new_page")
    ts::new_page();
  else if (op == "flush")
    ts::flush();
  else if (op == "terminate_out")
    ts::terminate_line(ts::standard_output());
  else if (op == "get")
    return show(ts::get());
  else if (op == "end_of_file")
    return ts::end_of_file() ? "true" : "false";
  else if (op == "end_of_page")
    return ts::end_of_page() ? "true" : "false";
  else if (op == "skip_line")
    ts::skip_line();
  else if (op == "in")
    return counters(ts::standard_input());
  else if (op == "out")
    return counters(ts::standard_output());
  else if (op == "regular_in")
    return ts::standard_input()->is_regular_file ? "true" : "false";
  else if (op == "close_out") {
    ts::file_type f = ts::standard_output();
    ts::close(f);
  } else {
    return "unknown operation";
  }
  return "ok";
}

void report(std::string_view op, const std::string& result) {
  std::fprintf(stderr, "%.*s -> %s\n", static_cast<int>(op.size()), op.data(), result.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  errors::register_predefined_kinds();
  errors::register_io_kinds();
  errors::init_cleanup_list();
  ts::register_file_cleanup();
  ts::init_standard_files();
  for (int i = 1; i < argc; ++i) {
    try {
      report(argv[i], run(argv[i]));
    } catch (const errors::raised_exception& e) {
      report(argv[i], test_support::short_error_text(e));
    }
  }
  try {
    errors::prog_final();
  } catch (const errors::raised_exception& e) {
    report("prog_final", test_support::short_error_text(e));
  }
  return 0;
}
