// Named files on Windows, whose stream library translates line ends in text
// mode and refuses to remove a file that is still open.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "text_streams/named_files.h"
#include "text_streams/text_io.h"

namespace {

namespace ts = text_streams;
using ts::file_mode;
using ts::file_type;

// A fresh name in the temporary directory; the file is removed at the end.
class temp_name {
 public:
  temp_name() {
    char dir[MAX_PATH];
    ::GetTempPathA(MAX_PATH, dir);
    ::GetTempFileNameA(dir, "tm", 0, name_);
  }
  temp_name(const temp_name&) = delete;
  temp_name& operator=(const temp_name&) = delete;
  ~temp_name() { ::DeleteFileA(name_); }
  const char* get() const { return name_; }
  bool exists() const { return ::GetFileAttributesA(name_) != INVALID_FILE_ATTRIBUTES; }
  // The file's bytes as they are on disk, read in binary mode.
  std::string bytes() const {
    std::string out;
    if (std::FILE* in = std::fopen(name_, "rb")) {
      for (int c; (c = std::fgetc(in)) != EOF;) out += static_cast<char>(c);
      std::fclose(in);
    }
    return out;
  }

 private:
  char name_[MAX_PATH] = {};
};

TEST(named_files_on_windows, write_line_ends_as_CR_LF) {
  temp_name name;
  file_type file = nullptr;
  ts::create(file, file_mode::out_file, name.get());
  ts::put(file, std::string_view("ACE"));
  ts::new_line(file);
  ts::put(file, 'Z');
  ts::close(file);
  EXPECT_EQ(name.bytes(), "ACE\r\nZ\r\n");
}

TEST(named_files_on_windows, delete_closes_the_file_before_removing_it) {
  temp_name name;
  file_type file = nullptr;
  ts::create(file, file_mode::out_file, name.get());
  ts::put(file, 'x');
  ts::delete_file(file);
  EXPECT_EQ(file, nullptr);
  EXPECT_FALSE(name.exists());
}

}  // namespace
