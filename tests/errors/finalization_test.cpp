// Tests of the clean-up list and the once-only shutdown.
#include "errors/finalization.h"

#include <gtest/gtest.h>

#include <string>

#include "errors/errors.h"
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

class prog_final_test : public testing::Test {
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

TEST_F(prog_final_test, runs_cleanups_newest_first_and_only_once) {
  register_all();
  prog_final();
  prog_final();
  EXPECT_EQ(log_, "cba");
}

TEST_F(prog_final_test, with_no_entries_does_nothing) {
  EXPECT_NO_THROW(prog_final());
}

TEST_F(prog_final_test, turns_a_failed_cleanup_into_program_error) {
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

TEST_F(prog_final_test, reports_the_first_of_several_failures) {
  c_.fail_with(end_error, "first");
  a_.fail_with(data_error, "second");
  register_all();
  EXPECT_RAISES(prog_final(), program_error, "first");
}

TEST_F(prog_final_test, lets_the_abort_signal_pass) {
  b_.fail_with(abort_signal, "");
  register_all();
  EXPECT_THROW(prog_final(), abort_exception);
}

}  // namespace
