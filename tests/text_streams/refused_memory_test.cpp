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

// Runs the program with every allocation refused from the first on, then
// from the second, and so on, until its create succeeds. Each run that ran
// out ends at once with the allocator's report and status 1 and leaves no
// file, whether the create ran in the body or on a second thread while the
// main thread ran the shutdown (which must then wait on no lock that the
// thread that ran out holds).
TEST(refused_memory, a_create_that_runs_out_ends_the_run_and_leaves_no_file) {
  if (test_support::under_address_sanitizer) {
    GTEST_SKIP() << "the address sanitizer owns the allocator";
  }
  for (const std::string where : {"body", "worker"}) {
    SCOPED_TRACE(where);
    const scratch_folder folder;
    ASSERT_FALSE(folder.path().empty());
    bool made = false;
    for (int refused_from = 1; refused_from <= 64 && !made; ++refused_from) {
      SCOPED_TRACE("allocations refused from the " + std::to_string(refused_from) + "th");
      process_options options;
      options.args = {std::to_string(refused_from), where};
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
    // The body closes the file it made, which removes it.
    if (where == "body") {
      EXPECT_EQ(folder.names(), std::vector<std::string>{});
    }
  }
}

}  // namespace
