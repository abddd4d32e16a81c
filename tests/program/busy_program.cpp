// A program of a user's own in a busy process: a 1 ms interval timer whose
// handler is installed without SA_RESTART, non-blocking input, standard
// descriptors the shell closed. The first argument picks what its body does:
//   copy IN OUT        reads suit names from IN and writes each back in lower
//                      case, one a line, to OUT, under the timer; "-" is the
//                      standard file, "stream:N" a stream over a copy of
//                      descriptor N handed to the library ("line:N" the same,
//                      line-buffered), anything else a
//                      path opened by name
//   lines N OUT        writes N lines of 106 letters and a line mark to OUT,
//                      under the timer
//   own_output PATH    creates PATH, writes "REPORT LINE" to it, then writes
//                      "progress: done" to standard output and closes PATH
//   own_input PATH     creates PATH holding "clubs", then reads a suit from
//                      standard input and writes it to standard error
//   nonblocking        reads suit names from standard input made
//                      non-blocking, waiting with poll where a read finds no
//                      data; status 2 after 64 device errors in a row
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "marlow/marlow.h"
#include "text_streams/main_frame.h"
#include "text_streams/named_files.h"
#include "text_streams/owned_file.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_io.h"

namespace {

namespace ts = text_streams;
using marlow::suit_io;

// The timer: SIGALRM every millisecond, its handler installed without
// SA_RESTART, so that a blocked read or write returns EINTR.
void start_timer() {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGALRM, &action, nullptr);
  const itimerval every_millisecond{{0, 1000}, {0, 1000}};
  setitimer(ITIMER_REAL, &every_millisecond, nullptr);
}

// The file named by `path`, opened in `mode` and owned by `owner`: "-" the
// standard one, given as `standard`; "stream:N" a stream the program opens
// over a copy of its descriptor N and hands over; anything else a path
// opened by name.
ts::file_type file_for(std::string_view path, ts::file_mode mode, ts::owned_file& owner,
                       ts::file_type standard) {
  if (path == "-") return standard;
  const bool reading = mode == ts::file_mode::in_file;
  if (path.starts_with("stream:") || path.starts_with("line:")) {
    const int descriptor = ::dup(path.back() - '0');
    std::FILE* stream = ::fdopen(descriptor, reading ? "r" : "w");
    if (path.starts_with("line:")) std::setvbuf(stream, nullptr, _IOLBF, 0);
    owner = ts::owned_file(ts::open_stream(stream, mode, false, path));
  } else if (reading) {
    ts::open(owner.handle(), mode, path);
  } else {
    ts::create(owner.handle(), mode, path);
  }
  return owner.get();
}

int copy(std::string_view in_path, std::string_view out_path) {
  ts::owned_file in_owner, out_owner;
  const ts::file_type in =
      file_for(in_path, ts::file_mode::in_file, in_owner, ts::standard_input());
  const ts::file_type out =
      file_for(out_path, ts::file_mode::out_file, out_owner, ts::standard_output());
  for (;;) {
    try {
      suit_io.put(out, suit_io.get(in), 0, enum_io::type_set::lower_case);
    } catch (const errors::error& e) {
      if (e.is(errors::end_error)) break;
      throw;
    }
    ts::new_line(out);
  }
  if (out_owner.get() != nullptr) out_owner.close();
  return 0;
}

int lines(int count, std::string_view out_path) {
  ts::owned_file owner;
  const ts::file_type out =
      file_for(out_path, ts::file_mode::out_file, owner, ts::standard_output());
  const std::string line(106, 'x');
  for (int i = 0; i < count; ++i) {
    ts::put(out, line);
    ts::new_line(out);
  }
  if (owner.get() != nullptr) owner.close();
  return 0;
}

int own_output(std::string_view path) {
  ts::owned_file own;
  ts::create(own.handle(), ts::file_mode::out_file, path);
  ts::put(own.get(), "REPORT LINE");
  ts::new_line(own.get());
  ts::put("progress: done");
  ts::new_line();
  own.close();
  return 0;
}

int own_input(std::string_view path) {
  {
    ts::owned_file own;
    ts::create(own.handle(), ts::file_mode::out_file, path);
    ts::put(own.get(), "clubs");
    own.close();
  }
  ts::owned_file own;
  ts::open(own.handle(), ts::file_mode::in_file, path);
  suit_io.put(ts::standard_error(), suit_io.get());
  return 0;
}

int nonblocking() {
  ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
  for (int failures = 0; failures < 64;) {
    try {
      suit_io.put(suit_io.get(), 0, enum_io::type_set::lower_case);
      ts::new_line();
      failures = 0;
    } catch (const errors::error& e) {
      if (e.is(errors::end_error)) return 0;
      if (!e.is(errors::device_error)) throw;
      ++failures;
      pollfd input{0, POLLIN, 0};
      ::poll(&input, 1, 1000);
    }
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const auto arg = [&](int i) { return std::string_view(argc > i ? argv[i] : ""); };
  return ts::run_main([&] {
    if (mode == "copy") {
      start_timer();
      return copy(arg(2), arg(3));
    }
    if (mode == "lines") {
      start_timer();
      return lines(std::stoi(std::string(arg(2))), arg(3));
    }
    if (mode == "own_output") return own_output(arg(2));
    if (mode == "own_input") return own_input(arg(2));
    if (mode == "nonblocking") return nonblocking();
    return 64;
  });
}
