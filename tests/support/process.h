// Runs a program as a child process with given bytes on standard input and
// captures its standard output, standard error and exit status exactly.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// How the child's standard input is given.
enum class input_kind {
  pipe,          // the bytes through a pipe, closed after the last byte
  regular_file,  // the bytes in a temporary regular file
  directory,     // a directory: every read fails
  closed,        // descriptor 0 closed
};

// Where the child's standard output goes.
enum class output_kind {
  pipe,         // its own pipe
  shared_pipe,  // the same pipe as standard error, in write order
  dev_full,     // /dev/full: every write fails (Linux only)
  closed,       // descriptor 1 closed
  broken_pipe,  // a pipe whose reading end is already closed
};

// Where the child's standard error goes.
enum class error_output_kind {
  pipe,      // its own pipe (or standard output's, for shared_pipe)
  dev_full,  // /dev/full: every write fails
  closed,    // descriptor 2 closed
};

struct process_options {
  std::string input;
  input_kind in = input_kind::pipe;
  output_kind out = output_kind::pipe;
  error_output_kind err = error_output_kind::pipe;
  std::vector<std::string> args;
  std::vector<std::string> env;  // extra NAME=value entries
  // A slow peer (POSIX only): a pause before each byte of the input, and a
  // delay before standard output is first read, which fills its pipe.
  std::chrono::milliseconds input_pause{0};
  std::chrono::milliseconds output_delay{0};
};

struct process_result {
  std::string out;       // standard output (both streams for shared_pipe)
  std::string err;       // standard error (empty for shared_pipe)
  int exit_status = -1;  // -1 when ended by a signal
  int signal = 0;
};

process_result run_process(const std::string& path, const process_options& options = {});

// The arguments that run the program at `path` with `args`, the first of them
// the file to execute: in a cross build, the emulator that runs the tests
// with its options, then `path`.
std::vector<std::string> command_line(const std::string& path,
                                      const std::vector<std::string>& args = {});

// The bytes that a child's text stream writes for `text`: the same bytes on
// Linux; on Windows, whose text mode translates line ends, each LF as CR LF.
std::string written_text(std::string_view text);

// The path of the built testmarlow, from the TESTMARLOW environment variable.
std::string testmarlow_path();

}  // namespace test_support
