// Text files over anonymous temporary files, for tests that read what they
// put in a file or write and read back what a file received.
//
// The record is a plain text_file that is never chained or closed through
// the text streams; the stream is closed when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "text_streams/text_file.h"

namespace test_files {

class scratch_file {
 public:
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;
  ~scratch_file() {
    if (file_.stream != nullptr) std::fclose(file_.stream);
  }

  text_streams::file_type get() { return &file_; }
  text_streams::text_file& operator*() { return file_; }
  text_streams::text_file* operator->() { return &file_; }

 protected:
  explicit scratch_file(text_streams::file_mode mode) {
    file_.stream = std::tmpfile();
    if (file_.stream == nullptr) ADD_FAILURE() << "no temporary file";
    file_.mode = mode;
    file_.is_regular_file = true;
    file_.is_text_file = true;
    file_.self = &file_;
  }

  text_streams::text_file file_;
};

// An input file holding `content`, read from its start. A console or pipe
// is modelled with `regular` false: character 12 is then no page mark.
class input_file : public scratch_file {
 public:
  explicit input_file(std::string_view content, bool regular = true)
      : scratch_file(text_streams::file_mode::in_file) {
    std::fwrite(content.data(), 1, content.size(), file_.stream);
    std::rewind(file_.stream);
    file_.is_regular_file = regular;
  }

  // Reads and returns what the readers left unread.
  std::string rest() {
    std::string text;
    for (int ch = std::fgetc(file_.stream); ch != EOF; ch = std::fgetc(file_.stream))
      text.push_back(static_cast<char>(ch));
    return text;
  }
};

// An output file; written() gives every byte it received.
class output_file : public scratch_file {
 public:
  explicit output_file(text_streams::count line_length = 0)
      : scratch_file(text_streams::file_mode::out_file) {
    file_.line_length = line_length;
  }

  std::string written() {
    std::fflush(file_.stream);
    const long end = std::ftell(file_.stream);
    std::rewind(file_.stream);
    std::string text(static_cast<std::size_t>(end), '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), file_.stream);
    text.resize(got);
    std::fseek(file_.stream, 0, SEEK_END);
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
