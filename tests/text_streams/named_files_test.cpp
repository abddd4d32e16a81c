// Tests of named files: create, open, reset and delete over paths.
#include "text_streams/named_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "errors/errors.h"
#include "errors/report.h"
#include "tests/support/raises.h"
#include "tests/text_streams/test_names.h"
#include "text_streams/text_io.h"

namespace text_streams_test {
namespace {

namespace ts = text_streams;
using namespace std::string_literals;

// The same handle variable serves for both files: close sets it to null, and open refuses a handle
// that still names an open file.
TEST(named_files, create_write_close_and_read_back) {
  temp_path path;
  file_type file = nullptr;
  ts::create(file, file_mode::out_file, path.path(), "shared=no");
  EXPECT_EQ(ts::name(file), path.path());
  EXPECT_EQ(ts::mode(file), file_mode::out_file);
  EXPECT_EQ(std::string_view(file->form.text.get(), file->form.length), "shared=no");
  EXPECT_TRUE(file->is_regular_file);
  EXPECT_FALSE(file->is_system_file);
  // The record's self field holds its own address; the reference to a current file is this field.
  EXPECT_EQ(file->self, file);
  ts::put(file, std::string_view("ACE"));
  ts::close(file);

  ts::open(file, file_mode::in_file, path.path());
  // The owner closes the file when the test ends, also after a failed check; file stays a plain
  // copy that must not be closed as well.
  owned_file input(file);
  EXPECT_EQ(ts::get(input), 'A');
  EXPECT_EQ(ts::get(input), 'C');
  EXPECT_EQ(ts::get(input), 'E');
  // The close above ended the line, so the file holds "ACE" and a line feed. After three
  // characters only that last line feed is left, and it counts as the end of the file.
  EXPECT_TRUE(ts::end_of_file(input));
}

// Append mode alone does not keep old bytes: create empties the file in this mode too, and only
// open leaves them. The empty append file is closed without a line end, so nothing at all is left
// in it.
TEST(named_files, create_empties_an_existing_file_and_open_append_adds_to_it) {
  temp_path path("old contents\n");
  file_type file = nullptr;
  ts::create(file, file_mode::append_file, path.path());
  ts::close(file);
  EXPECT_EQ(path.contents(), "");

  ts::open(file, file_mode::out_file, path.path());
  ts::put(file, 'a');
  ts::close(file);
  // The file holds "a" and a line end from the previous close. Opening for append starts after
  // them, and this close ends the line of "b" in its turn.
  ts::open(file, file_mode::append_file, path.path());
  ts::put(file, 'b');
  ts::close(file);
  EXPECT_EQ(path.contents(), "a\nb\n");
}

// Each row must raise its error, leave the handle null and create nothing; the last two checks
// then try a handle that is already in use.
TEST(named_files, refuse_what_they_cannot_open) {
  enum class by { open, create };
  temp_path existing("x");
  file_type open_file = nullptr;
  ts::open(open_file, file_mode::in_file, existing.path());
  owned_file owner(open_file);
  const std::string missing = existing.path() + ".missing";
  // The parent of this path is a regular file, so no file can exist or be made below it.
  const std::string under_a_file = existing.path() + "/child";
  struct {
    const char* name;
    by how;  // how the file is made
    file_mode mode;
    // A std::string, so that a path can carry a NUL inside it. The s suffix on that row's literal
    // keeps the NUL and the x after it, where a plain C string would end at the NUL.
    std::string path;
    const char* result;
  } cases[] = {
      {"open of a missing file", by::open, file_mode::in_file, missing, "NAME_ERROR s-fileio:1012"},
      {"open for output of a missing file", by::open, file_mode::out_file, missing,
       "NAME_ERROR s-fileio:1012"},
      {"create under a file", by::create, file_mode::out_file, under_a_file,
       "NAME_ERROR s-fileio:1012"},
      {"an empty path", by::open, file_mode::in_file, "", "NAME_ERROR s-fileio:1012"},
      {"a path holding NUL", by::create, file_mode::out_file, existing.path() + "\0x"s,
       "NAME_ERROR s-fileio:1012"},
      {"open of a directory", by::open, file_mode::in_file, "/tmp", "USE_ERROR s-fileio:1018"},
      {"create of a directory", by::create, file_mode::out_file, "/tmp", "USE_ERROR s-fileio:1018"},
      {"create for input", by::create, file_mode::in_file, missing, "USE_ERROR s-fileio:245"},
      {"inout_file", by::open, file_mode::inout_file, existing.path(), "USE_ERROR s-fileio:245"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file_type file = nullptr;
    // outcome gives the raised error's name and message as one string, or "ok" when nothing is
    // raised, so one comparison checks both.
    EXPECT_EQ(outcome([&] {
                c.how == by::create ? ts::create(file, c.mode, c.path)
                                    : ts::open(file, c.mode, c.path);
              }),
              c.result);
    EXPECT_EQ(file, nullptr);
  }
  // Rows that open this path for output or create it for input must fail without leaving a file
  // behind.
  EXPECT_NE(::access(missing.c_str(), F_OK), 0) << "nothing was created";

  // A copy of a handle in use. The path exists and could be opened, so the refusal comes from the
  // handle alone.
  file_type again = open_file;
  EXPECT_RAISES(ts::open(again, file_mode::in_file, existing.path()), errors::status_error,
                "s-fileio:238");
  EXPECT_RAISES(ts::create(again, file_mode::out_file, existing.path()), errors::status_error,
                "s-fileio:238");
}

// A path that cannot be opened: the message stays the library's place, the
// report is as it was, and detail() gives the path and the system's reason.
TEST(named_files, give_the_path_and_the_reason_of_a_failed_open) {
  enum class by { open, create };
  temp_path existing("x");
  const std::string missing = existing.path() + ".missing";
  const std::string under_a_file = existing.path() + "/child";
  struct {
    const char* name;
    by how;
    file_mode mode;
    std::string path;
    const char* report;
    // The path, a colon and the C library's message for the error number, so these rows depend on
    // the wording of that library. Empty where the error carries no detail.
    std::string detail;
  } cases[] = {
      {"open of a missing file", by::open, file_mode::in_file, missing,
       "\nraised BASIS.IO_EXCEPTIONS.NAME_ERROR : s-fileio:1012\n",
       missing + ": No such file or directory"},
      {"create under a file", by::create, file_mode::out_file, under_a_file,
       "\nraised BASIS.IO_EXCEPTIONS.NAME_ERROR : s-fileio:1012\n",
       under_a_file + ": Not a directory"},
      {"open under a file", by::open, file_mode::out_file, under_a_file,
       "\nraised BASIS.IO_EXCEPTIONS.NAME_ERROR : s-fileio:1012\n",
       under_a_file + ": Not a directory"},
      {"open of a directory", by::open, file_mode::in_file, "/tmp",
       "\nraised BASIS.IO_EXCEPTIONS.USE_ERROR : s-fileio:1018\n", "/tmp: Is a directory"},
      {"create of a directory", by::create, file_mode::out_file, "/tmp",
       "\nraised BASIS.IO_EXCEPTIONS.USE_ERROR : s-fileio:1018\n", "/tmp: Is a directory"},
      // No path to speak of: the message alone.
      {"an empty path", by::open, file_mode::in_file, "",
       "\nraised BASIS.IO_EXCEPTIONS.NAME_ERROR : s-fileio:1012\n", ""},
      {"create for input", by::create, file_mode::in_file, missing,
       "\nraised BASIS.IO_EXCEPTIONS.USE_ERROR : s-fileio:245\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    file_type file = nullptr;
    try {
      c.how == by::create ? ts::create(file, c.mode, c.path) : ts::open(file, c.mode, c.path);
      // This records a failure without throwing, so the remaining rows still run.
      ADD_FAILURE() << "nothing raised";
    } catch (const errors::error& e) {
      char report[512];
      const int length = errors::format_report(e.occurrence(), report, sizeof report);
      // The view is cut to the returned length, so the comparison does not rely on a terminator in
      // the buffer.
      EXPECT_EQ(std::string_view(report, static_cast<std::size_t>(length)), c.report);
      EXPECT_EQ(e.detail(), c.detail);
      const errors::error copy = e;  // the detail goes with the error
      EXPECT_EQ(copy.detail(), c.detail);
    }
    EXPECT_EQ(file, nullptr);
  }
}

// The path goes to fopen exactly as given: nothing is expanded.
TEST(named_files, take_the_path_literally) {
  temp_path base;
  // A variable, a space, a wildcard and a tilde: a shell or a trimming step would change this
  // name. Reading the file back under the same string shows that none of it was touched.
  const std::string odd = base.path() + "-$HOME *~";
  file_type file = nullptr;
  ts::create(file, file_mode::out_file, odd);
  EXPECT_EQ(ts::name(file), odd);
  ts::close(file);
  // Nothing was put, but closing an output file ends its first line, which leaves a single line
  // feed.
  EXPECT_EQ(read_all(odd), "\n");
  ::unlink(odd.c_str());
}

TEST(named_files, reset_starts_again_from_the_beginning) {
  temp_path path;
  file_type file = nullptr;
  ts::create(file, file_mode::out_file, path.path());
  owned_file owner(file);
  // A limit other than the default, so that the 0 expected after the last reset shows that reset
  // clears it.
  ts::set_line_length(file, 10);
  ts::put(file, std::string_view("AB"));
  // The reset goes through the owner's handle but keeps the same record, so the plain copy in file
  // can still be used after it.
  ts::reset(owner.handle(), file_mode::in_file);
  EXPECT_EQ(ts::mode(file), file_mode::in_file);
  EXPECT_EQ(position_of(file), (position{1, 1, 1}));
  EXPECT_EQ(ts::get(file), 'A');
  // Only A of "AB" has been read, so the second reset starts from the middle of a line and has to
  // go back to the beginning.
  EXPECT_FALSE(ts::end_of_file(file));
  ts::reset(owner.handle());
  EXPECT_EQ(position_of(file), (position{1, 1, 1}));
  EXPECT_EQ(ts::get(file), 'A');
  ts::reset(owner.handle(), file_mode::out_file);
  EXPECT_EQ(ts::line_length(file), 0);
  ts::put(file, 'Z');
  // Closing through the owner's handle sets only that handle to null; file now names a released
  // record and must not be used again.
  ts::close(owner.handle());
  EXPECT_EQ(path.contents(), "Z\n");
}

// Output still in the old stream's buffer must go out before the file is
// emptied, or it lands over the new contents; those are shorter here, so
// leftover bytes would show.
TEST(named_files, reset_for_writing_empties_a_file_with_buffered_output) {
  temp_path path;
  file_type file = nullptr;
  ts::create(file, file_mode::out_file, path.path());
  owned_file owner(file);
  ts::put(file, std::string_view("abc"));
  ts::reset(owner.handle(), file_mode::out_file);
  ts::close(owner.handle());
  // Nothing was put after the reset, so the close adds just the line end. Any of the three earlier
  // letters here would mean that old output survived.
  EXPECT_EQ(path.contents(), "\n");
}

TEST(named_files, reset_and_delete_refuse_null_and_standard_files) {
  // These tests have no fixture that prepares the standard files, so this one does it before
  // asking for standard input.
  ts::init_standard_files();
  file_type none = nullptr;
  file_type in = ts::standard_input();
  EXPECT_RAISES(ts::reset(none), errors::status_error, "s-fileio:163");
  EXPECT_RAISES(ts::reset(none, file_mode::in_file), errors::status_error, "s-fileio:163");
  EXPECT_RAISES(ts::delete_file(none), errors::status_error, "s-fileio:163");
  EXPECT_RAISES(ts::reset(in), errors::use_error, "s-fileio:1150");
  EXPECT_RAISES(ts::delete_file(in), errors::use_error, "s-fileio:1150");
  EXPECT_EQ(in, ts::standard_input());

  temp_path path;
  file_type file = nullptr;
  ts::open(file, file_mode::in_file, path.path());
  owned_file owner(file);
  // The mode is refused before the open file is touched, so it keeps its old mode and stays
  // usable.
  EXPECT_RAISES(ts::reset(owner.handle(), file_mode::inout_file), errors::use_error,
                "s-fileio:245");
  EXPECT_EQ(ts::mode(file), file_mode::in_file);
}

TEST(named_files, reset_keeps_a_file_that_cannot_be_opened_again) {
  temp_path path;
  file_type file = nullptr;
  ts::create(file, file_mode::out_file, path.path());
  owned_file owner(file);
  ts::put(file, 'x');
  ::unlink(path.path().c_str());
  // Removing the name leaves the open stream working, but a reset has to open the path again and
  // finds nothing there.
  EXPECT_RAISES(ts::reset(owner.handle(), file_mode::in_file), errors::use_error, "s-fileio:1160");
  ASSERT_EQ(owner, file);
  EXPECT_EQ(ts::mode(file), file_mode::out_file);
  // The one character put moved the column from 1 to 2; a reset carried halfway through would have
  // set it back to 1.
  EXPECT_EQ(position_of(file), (position{1, 2, 1}));
  // The old stream still takes output. The bytes go to a file without a name, which disappears
  // when the owner closes it.
  ts::put(file, 'y');
}

TEST(named_files, delete_removes_and_closes) {
  std::string name;
  {
    // Only the name is wanted. The temp_path is gone before the file is created, so the removal
    // checked below is the work of delete_file alone.
    temp_path path;
    name = path.path();
  }
  file_type file = nullptr;
  ts::create(file, file_mode::out_file, name);
  ts::delete_file(file);
  EXPECT_EQ(file, nullptr);
  EXPECT_NE(::access(name.c_str(), F_OK), 0);

  // A file that is already gone cannot be removed; it is closed first, all
  // the same, so that the platforms that refuse to remove an open file can.
  ts::create(file, file_mode::out_file, name);
  owned_file owner(file);
  ts::put(file, 'x');
  ::unlink(name.c_str());
  EXPECT_RAISES(ts::delete_file(owner.handle()), errors::use_error, "s-fileio:327");
  EXPECT_EQ(owner, nullptr);
}

// create with an empty name makes a new file, of a name no other has, in the
// temporary directory, for its owner alone.
TEST(named_files, create_a_temporary_file) {
  // A writable array, because mkdtemp replaces the six X characters in place.
  char made[] = "/tmp/tm_tmpdir_XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string directory(made);
  const char* const saved = std::getenv("TMPDIR");
  // setenv and unsetenv may invalidate the pointer from getenv, so the value is copied now.
  // Afterwards the pointer only tells whether the variable was set at all.
  const std::string saved_value = saved == nullptr ? "" : saved;
  struct {
    const char* name;
    const char* tmpdir;  // null: unset
    std::string expected_directory;
  } cases[] = {
      {"TMPDIR unset", nullptr, "/tmp/"},
      {"TMPDIR a directory", made, directory + "/"},
      {"TMPDIR with trailing slashes", nullptr, directory + "/"},
      {"TMPDIR relative", "relative", "/tmp/"},
      {"TMPDIR missing", "/nonexistent/dir", "/tmp/"},
  };
  const std::string with_slashes = directory + "//";
  // Fills in the row for trailing slashes, whose null in the table is a placeholder. The index
  // must follow that row if rows are added or moved, and with_slashes must outlive the loop.
  cases[2].tmpdir = with_slashes.c_str();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.tmpdir == nullptr) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", c.tmpdir, 1);
    }
    // Both files are open at once, so their names must differ. Their owners go at the end of each
    // round, which removes what is left and keeps the directory empty for the rmdir below.
    owned_file first, second;
    ts::create(first.handle(), file_mode::out_file, "");
    ts::create(second.handle(), file_mode::append_file, "");
    const std::string path(ts::name(first));
    // Keeps everything up to and including the last slash: for "/tmp/x" rfind gives 4, so five
    // characters, "/tmp/". With TMPDIR ending in two slashes, just one may remain.
    EXPECT_EQ(path.substr(0, path.rfind('/') + 1), c.expected_directory);
    EXPECT_NE(ts::name(second), path);
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ts::put(first, std::string_view("abc"));
    // The reset must keep the temporary file in place, although a close would remove it; the
    // letter read back shows that it does.
    ts::reset(first.handle(), file_mode::in_file);
    EXPECT_EQ(ts::get(first), 'a');
    ts::delete_file(first.handle());  // removed by its close
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
  }
  // The environment belongs to the whole process, so later tests would see the change. A variable
  // that was unset is unset again, not set to an empty string.
  if (saved == nullptr) {
    ::unsetenv("TMPDIR");
  } else {
    ::setenv("TMPDIR", saved_value.c_str(), 1);
  }
  ::rmdir(made);
  // An empty name does not get round the mode check: input is refused here with the same error as
  // for a real path.
  file_type input = nullptr;
  EXPECT_RAISES(ts::create(input, file_mode::in_file, ""), errors::use_error, "s-fileio:245");
}

}  // namespace
}  // namespace text_streams_test
