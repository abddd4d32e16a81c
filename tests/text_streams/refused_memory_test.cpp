// A temporary file whose create runs out of memory, with no memory left for
// the error either (refusing_allocator_program.cpp): the run ends with the
// allocator's report and status 1 at once, and the file is removed, wherever
// the create was when the memory ran out.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/sanitizers.h"

namespace {

using test_support::process_options;
using test_support::process_result;

// A folder of its own for the temporary files, removed with what it holds.
class scratch_folder {
 public:
  scratch_folder() {
    std::string pattern = testing::TempDir() + "refused-memory-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~scratch_folder() {
    for (const std::string& name : names()) ::unlink((path_ + "/" + name).c_str());
    ::rmdir(path_.c_str());
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  const std::string& path() const { return path_; }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    if (DIR* folder = ::opendir(path_.c_str())) {
      while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") found.push_back(name);
      }
      ::closedir(folder);
    }
    return found;
  }

 private:
  std::string path_;
};

TEST(refused_memory, a_temporary_file_is_removed_wherever_its_create_ran_out) {
  if (test_support::under_address_sanitizer) {
    GTEST_SKIP() << "the address sanitizer owns the allocator";
  }
  const scratch_folder folder;
  ASSERT_FALSE(folder.path().empty());
  bool made = false;
  for (int refused_from = 1; refused_from <= 64 && !made; ++refused_from) {
    SCOPED_TRACE("allocations refused from the " + std::to_string(refused_from) + "th");
    process_options options;
    options.args = {std::to_string(refused_from)};
    options.env = {"TMPDIR=" + folder.path()};
    const process_result result = test_support::run_process(REFUSING_ALLOCATOR_PROGRAM, options);
    made = result.err == "made\n";
    if (!made) {
      EXPECT_EQ(result.err, "\nraised STORAGE_ERROR : heap exhausted\n");
      EXPECT_EQ(result.exit_status, 1);
    } else {
      EXPECT_EQ(result.exit_status, 0);
    }
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
  }
  EXPECT_TRUE(made);
}

// The same on a second thread while the main thread runs the shutdown: the
// run still ends with the report and status 1, and never waits on a lock
// the thread that ran out holds.
TEST(refused_memory, a_create_on_another_thread_during_the_shutdown_ends_the_run) {
  if (test_support::under_address_sanitizer) {
    GTEST_SKIP() << "the address sanitizer owns the allocator";
  }
  const scratch_folder folder;
  ASSERT_FALSE(folder.path().empty());
  bool made = false;
  for (int refused_from = 1; refused_from <= 64 && !made; ++refused_from) {
    SCOPED_TRACE("allocations refused from the " + std::to_string(refused_from) + "th");
    process_options options;
    options.args = {std::to_string(refused_from), "worker"};
    options.env = {"TMPDIR=" + folder.path()};
    const process_result result = test_support::run_process(REFUSING_ALLOCATOR_PROGRAM, options);
    EXPECT_EQ(result.signal, 0);
    made = result.err.starts_with("made\n");
    if (made) break;
    EXPECT_EQ(result.err, "\nraised STORAGE_ERROR : heap exhausted\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
  }
  EXPECT_TRUE(made);
}

}  // namespace
