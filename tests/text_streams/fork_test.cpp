// Text files across a fork: the child's chain is whole and its lock free
// whatever other threads were doing, and the files the child inherited stay
// its parent's: the child's end neither writes them nor removes the parent's
// temporary files. fork_threads forks while another thread opens and closes
// files; it is labelled as a thread suite, so the tsan preset runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "errors/errors.h"
#include "errors/finalization.h"
#include "tests/support/forked_child.h"
#include "tests/support/raises.h"
#include "tests/text_streams/test_names.h"
#include "text_streams/named_files.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_io.h"

namespace text_streams_test {
namespace {

namespace ts = text_streams;
using test_support::in_child;

// The child's end: the file clean-up alone, run once.
void end_run() {
  errors::init_cleanup_list();
  ts::register_file_cleanup();
  errors::prog_final();
}

class forked_child : public test_support::standard_files_test {};

// A child's end or close leaves its parent's temporary file in place and its
// bytes as the parent wrote them: the parent reads them back, and its own
// close removes the file.
TEST_F(forked_child, leaves_its_parents_temporary_file) {
  struct {
    const char* name;
    bool flushed;  // the parent's line ended and flushed before the fork
    bool child_closes;
    bool child_ends;
  } cases[] = {
      {.name = "the child's end", .flushed = false, .child_closes = false, .child_ends = true},
      {.name = "the child's close", .flushed = true, .child_closes = true, .child_ends = false},
      {.name = "the child's close and end",
       .flushed = true,
       .child_closes = true,
       .child_ends = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    owned_file temporary;
    ts::create(temporary.handle(), file_mode::out_file, "");
    const std::string path(ts::name(temporary));
    ts::put(temporary, std::string_view("HELLO"));
    if (c.flushed) {
      ts::new_line(temporary);
      ts::flush(temporary);
    }
    EXPECT_EQ(in_child([&] {
                if (c.child_closes) temporary.close();
                if (c.child_ends) end_run();
                return 0;
              }),
              0);
    ASSERT_EQ(::access(path.c_str(), F_OK), 0);
    ts::reset(temporary.handle(), file_mode::in_file);
    EXPECT_EQ(read_all(path), "HELLO\n");
    EXPECT_EQ(ts::get(temporary), 'H');
    temporary.close();
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
  }
}

// The parent's own end removes its temporary file after a child's end left
// it; a file the child made is the child's to remove.
TEST_F(forked_child, the_parents_end_removes_what_the_child_left) {
  const int parent = in_child([] {
    owned_file mine;
    ts::create(mine.handle(), file_mode::out_file, "");
    const std::string path(ts::name(mine));
    const int child = in_child([&] {
      owned_file childs;
      ts::create(childs.handle(), file_mode::out_file, "");
      const std::string made(ts::name(childs));
      end_run();
      return ::access(made.c_str(), F_OK) != 0 ? 0 : 3;
    });
    if (child != 0) return child;
    if (::access(path.c_str(), F_OK) != 0) return 4;
    end_run();
    return ::access(path.c_str(), F_OK) != 0 ? 0 : 5;
  });
  EXPECT_EQ(parent, 0);
}

class fork_threads : public test_support::standard_files_test {};

// 48 children forked while another thread opens, writes, resets and closes
// files of its own: each child finds the chain's lock free and the chain
// whole, opens and closes a file of its own, and ends promptly, leaving the
// parent's files to the parent.
TEST_F(fork_threads, children_end_cleanly_while_another_thread_opens_and_closes) {
  owned_file kept;
  ts::create(kept.handle(), file_mode::out_file, "");
  const std::string kept_path(ts::name(kept));
  ts::put(kept, std::string_view("KEPT"));

  std::atomic<bool> stop = false;
  std::string busy_failure = "ok";
  std::thread busy([&] {
    busy_failure = outcome([&] {
      while (!stop.load()) {
        owned_file temporary, named;
        ts::create(temporary.handle(), file_mode::out_file, "");
        ts::put(temporary, std::string_view("abc"));
        ts::reset(temporary.handle(), file_mode::in_file);
        ts::create(named.handle(), file_mode::out_file, kept_path + ".named");
        ts::put(named, 'x');
        named.close();
        temporary.close();
      }
    });
  });

  constexpr int children = 48;
  int failed = 0;
  for (int i = 0; i < children; ++i) {
    const int status = in_child([] {
      owned_file own;
      ts::create(own.handle(), file_mode::out_file, "");
      const std::string own_path(ts::name(own));
      ts::put(own, std::string_view("own"));
      end_run();
      if (ts::open_files() != nullptr) return 3;
      return ::access(own_path.c_str(), F_OK) != 0 ? 0 : 4;
    });
    if (status != 0) {
      ADD_FAILURE() << "child " << i << " ended with " << status;
      if (++failed == 3) break;
    }
  }
  stop = true;
  busy.join();
  EXPECT_EQ(busy_failure, "ok");
  EXPECT_EQ(::access(kept_path.c_str(), F_OK), 0);
  ts::reset(kept.handle(), file_mode::in_file);
  EXPECT_EQ(read_all(kept_path), "KEPT\n");
  kept.close();
  std::remove((kept_path + ".named").c_str());
}

}  // namespace
}  // namespace text_streams_test
