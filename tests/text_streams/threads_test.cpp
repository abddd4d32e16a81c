// Text files on several threads at once: the chain of open files under
// concurrent opens and closes, different files read and written at the same
// time, and files handed to another thread as current files. The suites are
// labelled as thread suites: the tsan preset runs them under ThreadSanitizer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "errors/errors.h"
#include "tests/support/standard_files.h"
#include "tests/text_streams/test_names.h"
#include "text_streams/named_files.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_io.h"

namespace text_streams_test {
namespace {

namespace ts = text_streams;

constexpr int thread_count = 4;

// Runs `work(index)` on thread_count threads at once and waits for them all; the
// text of the first error a thread met, if any, is given back.
template <typename Work>
std::string on_threads(Work work) {
  std::vector<std::string> failures(thread_count);
  std::vector<std::thread> threads;
  for (int i = 0; i < thread_count; ++i) {
    threads.emplace_back(
        [&, i] { failures[static_cast<std::size_t>(i)] = outcome([&] { work(i); }); });
  }
  for (auto& t : threads) t.join();
  for (const auto& f : failures) {
    if (f != "ok") return f;
  }
  return "ok";
}

class chain_threads : public test_support::standard_files_test {};

// Every thread opens and closes files of each kind, some over one stream
// shared by two files; at the end the chain holds the standard files alone
// and no temporary file is left.
TEST_F(chain_threads, keeps_the_chain_whole_under_concurrent_opens_and_closes) {
  std::vector<std::string> temporary_paths(thread_count);
  const std::string result = on_threads([&](int index) {
    for (int round = 0; round < 100; ++round) {
      owned_file temporary, over_memory, first, second;
      ts::create(temporary.handle(), file_mode::out_file, "");
      temporary_paths[static_cast<std::size_t>(index)] = std::string(ts::name(temporary));
      char buffer[16] = {};
      std::FILE* memory = ::fmemopen(buffer, sizeof buffer, "w");
      over_memory = owned_file(ts::open_borrowed_stream(memory, file_mode::out_file, "memory"));
      std::FILE* shared = std::tmpfile();
      first = owned_file(
          ts::open_stream(shared, file_mode::out_file, true, "first", ts::shared_status_type::yes));
      second = owned_file(ts::open_stream(shared, file_mode::out_file, true, "second",
                                          ts::shared_status_type::yes));
      ts::put(temporary, std::string_view("abc"));
      ts::put(over_memory, 'x');
      ts::reset(temporary.handle(), file_mode::in_file);
      first.close();
      ts::put(second, 'y');  // the stream stays open for the second file
      temporary.close();
      over_memory.close();
      std::fclose(memory);
    }
  });
  EXPECT_EQ(result, "ok");
  EXPECT_EQ(chain_names(), "*stderr;*stdout;*stdin;");
  for (const auto& path : temporary_paths) EXPECT_NE(::access(path.c_str(), F_OK), 0) << path;
}

// The start-up of the standard files and the opens of other threads meet at
// the chain's lock.
TEST_F(chain_threads, start_up_meets_opens_at_the_lock) {
  const std::string result = on_threads([](int index) {
    for (int round = 0; round < 100; ++round) {
      if (index == 0) {
        ts::init_standard_files();
        continue;
      }
      owned_file file;
      ts::create(file.handle(), file_mode::out_file, "");
    }
  });
  EXPECT_EQ(result, "ok");
  EXPECT_EQ(chain_names(), "*stderr;*stdout;*stdin;");
}

// Different files read at once, each to its end: the characters, the
// counters and the error at the end are each thread's own.
TEST(reading_threads, reads_different_files_at_once) {
  std::vector<std::string> contents;
  for (int i = 0; i < thread_count; ++i) {
    std::string text;
    for (int line = 0; line < 200; ++line)
      text +=
          std::string(static_cast<std::size_t>(i + line % 7), static_cast<char>('a' + i)) + "\n";
    contents.push_back(text);
  }
  std::vector<std::unique_ptr<temp_path>> paths;
  for (const auto& text : contents) paths.push_back(std::make_unique<temp_path>(text));
  std::vector<std::string> read(thread_count);
  std::vector<std::string> endings(thread_count);
  const std::string result = on_threads([&](int index) {
    const auto i = static_cast<std::size_t>(index);
    owned_file file(open_regular_input(*paths[i]));
    endings[i] = outcome([&] {
      for (;;) {
        if (ts::end_of_line(file)) {
          ts::skip_line(file);
          read[i] += '\n';
        } else {
          read[i] += ts::get(file);
        }
      }
    });
  });
  EXPECT_EQ(result, "ok");
  for (std::size_t i = 0; i < thread_count; ++i) {
    EXPECT_EQ(read[i], contents[i]) << i;
    EXPECT_EQ(endings[i], "END_ERROR a-textio:1596") << i;  // skip_line at the end
  }
}

// Different files written at once.
TEST(writing_threads, writes_different_files_at_once) {
  std::vector<std::unique_ptr<temp_path>> paths;
  for (int i = 0; i < thread_count; ++i) paths.push_back(std::make_unique<temp_path>());
  const std::string result = on_threads([&](int index) {
    owned_file file;
    ts::create(file.handle(), file_mode::out_file, paths[static_cast<std::size_t>(index)]->path());
    ts::set_line_length(file, 3);
    for (int round = 0; round < 300; ++round) ts::put(file, static_cast<char>('a' + index));
  });
  EXPECT_EQ(result, "ok");
  for (int i = 0; i < thread_count; ++i) {
    std::string expected;
    for (int k = 0; k < 100; ++k) expected += std::string(3, static_cast<char>('a' + i)) + "\n";
    EXPECT_EQ(paths[static_cast<std::size_t>(i)]->contents(), expected) << i;
  }
}

class current_files_threads : public test_support::standard_files_test {};

// A file made on one thread and made the current output there is seen whole
// by another thread that finds it as the current output and writes to it.
TEST_F(current_files_threads, a_file_handed_over_as_current_output_is_seen_whole) {
  temp_path path;
  const file_type before = ts::current_output();
  std::string written;
  std::thread writer([&] {
    written = outcome([&] {
      file_type file = nullptr;
      while ((file = ts::current_output()) == before) std::this_thread::yield();
      ts::put(file, std::string_view("HANDED"));
      ts::new_line(file);
    });
  });
  owned_file handed;
  ts::create(handed.handle(), file_mode::out_file, path.path());
  ts::set_line_length(handed, 40);
  ts::set_output(handed);
  writer.join();
  ts::set_output(ts::standard_output());
  handed.close();
  EXPECT_EQ(written, "ok");
  EXPECT_EQ(path.contents(), "HANDED\n");
}

// The standard files' start-up publishes each record whole: a thread waiting
// for the current error to appear finds its name and counters set.
TEST_F(current_files_threads, the_start_up_publishes_the_standard_files_whole) {
  ts::close(ts::current_error_ref());
  ASSERT_EQ(ts::current_error(), nullptr);
  std::string seen;
  std::thread reader([&] {
    file_type file = nullptr;
    while ((file = ts::current_error()) == nullptr) std::this_thread::yield();
    seen = std::string(ts::name(file)) + " col " + std::to_string(ts::col(file));
  });
  ts::init_standard_files();
  reader.join();
  EXPECT_EQ(seen, "*stderr col 1");
}

}  // namespace
}  // namespace text_streams_test
