// Compiled, never run: every public header, and the templates of an
// enumeration instance and of the main frame instantiated as a user's
// program instantiates them, under the warnings its target adds.
#include "public_headers.h"

namespace {

ENUM_IO_ENUMERATION(method, method_io, "methods:1", get, post, delete_);

[[maybe_unused]] int instance_operations() {
  text_streams::file_type file = text_streams::current_output();
  method_io.put(file, method::post, 6, enum_io::type_set::lower_case);
  method_io.put(file, method::post, 6);
  method_io.put(file, method::post);
  method_io.put(method::delete_, 6, enum_io::type_set::lower_case);
  method_io.put(method::delete_, 6);
  method_io.put(method::delete_);
  char room[8] = {};
  method_io.put(enum_io::indexed_string(room, 1, 8), method::get, enum_io::type_set::lower_case);
  method_io.put(enum_io::indexed_string(room, 1, 8), method::get);
  int last = 0;
  const method read = method_io.get(enum_io::const_indexed_string("get"), last);
  const method from_file = method_io.get(text_streams::current_input());
  const method from_input = method_io.get();
  return static_cast<int>(read) + static_cast<int>(from_file) + static_cast<int>(from_input);
}

[[maybe_unused]] void no_status() {}

[[maybe_unused]] int frames() {
  errors::raised_error failure;
  int status = 0;
  text_streams::run_in_process(failure, status, no_status);
  text_streams::run_in_process(failure, status, [] { return 2; });
  return text_streams::run_main(instance_operations);
}

}  // namespace
