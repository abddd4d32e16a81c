// A program of its own on the testmarlow library, with no card vocabulary:
// the HTTP request methods named in a text file (any letter case, separated
// by blanks and line ends) written back in lower case, one a line.
//   http_methods FILE
// A word that names no method ends the run with testmarlow's one-line report
// and exit status 1.
#include <testmarlow/enum_io/enumeration_io.h>
#include <testmarlow/errors/errors.h>
#include <testmarlow/text_streams/main_frame.h>
#include <testmarlow/text_streams/named_files.h>
#include <testmarlow/text_streams/owned_file.h>
#include <testmarlow/text_streams/text_io.h>

#include <cstdio>

namespace http {
// delete is a keyword: its literal takes a final underscore, its name does not.
ENUM_IO_ENUMERATION(method, method_io, "http:1", get, head, post, put, delete_, patch, options,
                    trace, connect);
}  // namespace http

namespace {

// Every method named in the file at `path`, to the current output.
void write_methods(const char* path) {
  text_streams::owned_file file;
  text_streams::open(file.handle(), text_streams::file_mode::in_file, path);
  for (;;) {
    http::method method{};
    try {
      method = http::method_io.get(file.handle());
    } catch (const errors::error& e) {
      if (!e.is(errors::end_error)) throw;
      break;
    }
    http::method_io.put(method, 0, enum_io::type_set::lower_case);
    text_streams::new_line();
  }
}

}  // namespace

// The library's main frame: start-up, the work and the shutdown; an error
// that leaves them is reported as testmarlow reports it, with exit status 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: http_methods FILE\n", stderr);
    return 2;
  }
  return text_streams::run_main([&] { write_methods(argv[1]); });
}
