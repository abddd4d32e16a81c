// The standard and current files around a test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "text_streams/text_io.h"

namespace test_support {

// A test that starts with the standard files freshly set up, and leaves them
// so for the next one.
class standard_files_test : public testing::Test {
 protected:
  void SetUp() override { text_streams::init_standard_files(); }
  void TearDown() override { text_streams::init_standard_files(); }
};

// The chain of open files from its head, as the files' names, each followed
// by ";".
inline std::string chain_names() {
  std::string names;
  for (auto* f = text_streams::open_files(); f != nullptr; f = f->next)
    names += std::string(text_streams::name(static_cast<text_streams::file_type>(f))) + ";";
  return names;
}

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

}  // namespace test_support
