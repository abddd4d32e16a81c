// Tests of the clean-up list and the once-only shutdown, also from two
// threads at once (finalization_threads, labelled for the tsan preset).
#include "errors/finalization.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "errors/errors.h"
#ifndef _WIN32
#include "tests/support/forked_child.h"
#endif
#include "tests/support/raises.h"

namespace {

using namespace errors;

// Records the order in which clean-ups run, and optionally raises.
class recording_cleanup : public cleanup_entry {
 public:
  recording_cleanup(std::string& log, char tag) : log_(log), tag_(tag) {}
  void fail_with(const error_kind& kind, const char* message) {
    kind_ = &kind;
    message_ = message;
  }
  void clean_up() override {
    log_ += tag_;
    if (kind_ != nullptr) raise_exception(*kind_, message_);
  }

 private:
  std::string& log_;
  char tag_;
  const error_kind* kind_ = nullptr;
  const char* message_ = "";
};

class finalization : public testing::Test {
 protected:
  void SetUp() override { init_cleanup_list(); }
  std::string log_;
  recording_cleanup a_{log_, 'a'}, b_{log_, 'b'}, c_{log_, 'c'};
  void register_all() {
    register_cleanup(a_);
    register_cleanup(b_);
    register_cleanup(c_);
  }
};

TEST_F(finalization, runs_cleanups_newest_first_and_only_once) {
  register_all();
  prog_final();
  prog_final();
  EXPECT_EQ(log_, "cba");
}

TEST_F(finalization, with_no_entries_does_nothing) {
  EXPECT_NO_THROW(prog_final());
}

TEST_F(finalization, turns_a_failed_cleanup_into_program_error) {
  struct {
    const char* message;
    const char* expected;
  } cases[] = {
      {"s-fileio:272", "s-fileio:272"},
      {"", "exception BASIS.IO_EXCEPTIONS.DEVICE_ERROR raised during finalization"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    init_cleanup_list();
    log_.clear();
    b_.fail_with(device_error, c.message);
    register_all();
    EXPECT_RAISES(prog_final(), program_error, c.expected);
    EXPECT_EQ(log_, "cba") << "the other clean-ups still run";
    EXPECT_NO_THROW(prog_final());
  }
}

TEST_F(finalization, reports_the_first_of_several_failures) {
  c_.fail_with(end_error, "first");
  a_.fail_with(data_error, "second");
  register_all();
  EXPECT_RAISES(prog_final(), program_error, "first");
}

TEST_F(finalization, lets_the_abort_signal_pass) {
  b_.fail_with(abort_signal, "");
  register_all();
  EXPECT_THROW(prog_final(), abort_exception);
}

// A clean-up that ends the run again on its own thread (as the
// unhandled-error path does) finds prog_final already running: it returns.
TEST_F(finalization, a_clean_up_that_ends_the_run_again_returns_at_once) {
  struct ending_again : cleanup_entry {
    int runs = 0;
    void clean_up() override {
      ++runs;
      prog_final();
    }
  } entry;
  register_cleanup(entry);
  prog_final();
  EXPECT_EQ(entry.runs, 1);
}

// prog_final from two threads at once: each clean-up runs once, and neither
// caller returns before it has ended.
TEST(finalization_threads, two_callers_at_once_run_each_clean_up_once) {
  struct slow_cleanup : cleanup_entry {
    std::atomic<int> runs = 0;
    bool ended = false;
    void clean_up() override {
      ++runs;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ended = true;
    }
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    slow_cleanup entry;
    init_cleanup_list();
    register_cleanup(entry);
    bool seen_ended[2] = {};
    std::thread callers[2];
    for (int i = 0; i < 2; ++i) {
      callers[i] = std::thread([&, i] {
        prog_final();
        seen_ended[i] = entry.ended;
      });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(entry.runs, 1);
    EXPECT_TRUE(seen_ended[0]);
    EXPECT_TRUE(seen_ended[1]);
  }
}

}  // namespace

#ifndef _WIN32
// A child forked while another thread runs the clean-ups: its own prog_final
// returns, though the thread that held the shutdown is not in the child.
TEST(finalization_threads, a_child_forked_during_the_shutdown_can_end) {
  struct blocking_cleanup : cleanup_entry {
    std::atomic<bool> entered = false;
    std::atomic<bool> released = false;
    void clean_up() override {
      entered = true;
      while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } entry;
  init_cleanup_list();
  register_cleanup(entry);
  std::thread shutdown([] { prog_final(); });
  while (!entry.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int child = test_support::in_child([] {
    prog_final();
    return 0;
  });
  entry.released = true;
  shutdown.join();
  EXPECT_EQ(child, 0);
}
#endif
