// Text files over anonymous temporary files, for tests that read what they
// put in a file or write and read back what a file received.
//
// The file owns its temporary stream and is closed, with the stream, when the
// object goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "text_streams/owned_file.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_file.h"
#include "text_streams/text_io.h"

namespace test_files {

class scratch_file {
 public:
  text_streams::file_type get() const { return file_.get(); }
  text_streams::text_file& operator*() const { return *file_.get(); }
  text_streams::text_file* operator->() const { return file_.get(); }

 protected:
  explicit scratch_file(text_streams::file_mode mode, bool regular = true) {
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr) {
      ADD_FAILURE() << "no temporary file";
      return;
    }
    file_ = text_streams::owned_file(text_streams::open_stream(stream, mode, regular));
  }

  std::FILE* stream() const { return file_->stream; }

  text_streams::owned_file file_;
};

// An input file holding `content`, read from its start. A console or pipe
// is modelled with `regular` false: character 12 is then no page mark.
class input_file : public scratch_file {
 public:
  explicit input_file(std::string_view content, bool regular = true)
      : scratch_file(text_streams::file_mode::in_file, regular) {
    std::fwrite(content.data(), 1, content.size(), stream());
    std::rewind(stream());
  }

  // Reads and returns what the readers left unread.
  std::string rest() {
    std::string text;
    for (int ch = std::fgetc(stream()); ch != EOF; ch = std::fgetc(stream()))
      text.push_back(static_cast<char>(ch));
    return text;
  }
};

// An output file; written() gives every byte it received.
class output_file : public scratch_file {
 public:
  explicit output_file(text_streams::count line_length = 0)
      : scratch_file(text_streams::file_mode::out_file) {
    file_->line_length = line_length;
  }

  std::string written() {
    std::fflush(stream());
    const long end = std::ftell(stream());
    std::rewind(stream());
    std::string text(static_cast<std::size_t>(end), '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), stream());
    text.resize(got);
    std::fseek(stream(), 0, SEEK_END);
    return text;
  }
};

// Makes `input` and `output` the current files for the life of the object,
// then gives the places back to the standard files.
class current_files {
 public:
  current_files(text_streams::file_type input, text_streams::file_type output) {
    static const bool standard_files_ready = (text_streams::init_standard_files(), true);
    (void)standard_files_ready;
    text_streams::set_input(input);
    text_streams::set_output(output);
  }
  current_files(const current_files&) = delete;
  current_files& operator=(const current_files&) = delete;
  ~current_files() {
    text_streams::set_input(text_streams::standard_input());
    text_streams::set_output(text_streams::standard_output());
  }
};

}  // namespace test_files
