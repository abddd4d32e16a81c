// Text files over streams made for a test: over given bytes, from a regular
// file or a pipe, and scratch files that give back what they received. Each
// one owns its stream.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "tests/support/byte_files.h"
#include "text_streams/owned_file.h"
#include "text_streams/text_file.h"

namespace test_support {

// What a text file is told of its stream: a regular file, where character
// 12 is a page mark, or another stream (a pipe, a console).
enum class stream_kind { regular_file, other };

// A text file over `stream` of the given kind, owning it.
text_streams::file_type wrap(std::FILE* stream, text_streams::file_mode mode,
                             stream_kind kind = stream_kind::other);
// Text files for reading: the named file, opened by name; or a pipe holding
// `bytes`.
text_streams::file_type open_regular_input(const temp_path& file);
text_streams::file_type open_pipe_input(std::string_view bytes);

// A byte as written in the tables: printable ASCII as itself, EOF as "EOF",
// else \xNN.
std::string show_char(int ch);

// A text file that a test owns and uses as the file it holds.
class test_file {
 public:
  text_streams::file_type get() const { return file_.get(); }
  text_streams::text_file& operator*() const { return *file_.get(); }
  text_streams::text_file* operator->() const { return file_.get(); }

 protected:
  test_file() = default;
  explicit test_file(text_streams::file_type file) : file_(file) {}

  text_streams::owned_file file_;
};

// An input file holding `content`, read from its start, over an anonymous
// regular file. A console or pipe is modelled with stream_kind::other:
// character 12 is then no page mark.
class input_file : public test_file {
 public:
  explicit input_file(std::string_view content, stream_kind kind = stream_kind::regular_file);

  // Reads and returns what the readers left unread.
  std::string rest();
};

// An output file over an anonymous temporary file; written() gives every
// byte it received.
class output_file : public test_file {
 public:
  explicit output_file(text_streams::count line_length = 0);

  std::string written();
};

}  // namespace test_support
