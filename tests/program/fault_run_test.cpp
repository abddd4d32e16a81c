// The real program under faults and failures it cannot see coming: a fault
// inside its first read, standard error that cannot be written, and a heap
// that gives nothing. Libraries interposed into the child (LD_PRELOAD)
// provoke the faults and the allocation failures.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/sanitizers.h"

namespace {

using test_support::error_output_kind;
using test_support::output_kind;
using test_support::process_options;
using test_support::process_result;

using test_support::under_address_sanitizer;

constexpr const char* no_rank_read = "TWO\nACE\n";

// The sanitizer runtime keeps out of the fault handler's way (as for the
// fault probe) and accepts a library loaded ahead of it.
process_options options_with(std::string input, std::vector<std::string> env) {
  process_options options;
  options.input = std::move(input);
  options.env = std::move(env);
  options.env.emplace_back(
      "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
      "use_sigaltstack=0:detect_stack_use_after_return=0:verify_asan_link_order=0");
  options.env.emplace_back(
      "UBSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
  return options;
}

process_result run_with_fault_in_read(const char* fault,
                                      error_output_kind err = error_output_kind::pipe) {
  process_options options = options_with(
      "king\nhearts\n",
      {std::string("LD_PRELOAD=") + FAULT_IN_READ, std::string("TM_FAULT_IN_READ=") + fault});
  options.err = err;
  return test_support::run_process(test_support::testmarlow_path(), options);
}

// A fault in the first read that raises constraint_error: the divide error;
// on ARM, where a division never traps, a misaligned exclusive load.
#if defined(__aarch64__)
constexpr const char* constraint_fault = "misaligned";
constexpr const char* constraint_report =
    "\nraised CONSTRAINT_ERROR : EXCEPTION_DATATYPE_MISALIGNMENT\n";
#else
constexpr const char* constraint_fault = "divide";
constexpr const char* constraint_report =
    "\nraised CONSTRAINT_ERROR : EXCEPTION_INT_DIVIDE_BY_ZERO\n";
#endif

// The fault becomes the error of its row; the shutdown ends the line of
// "ACE" before the report.
TEST(testmarlow_fault, in_the_first_read_ends_with_the_report_and_status_1) {
  const struct {
    const char* fault;
    const char* err;
  } cases[] = {
      {constraint_fault, constraint_report},
      {"null_write", "\nraised PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION\n"},
      {"stack_overflow", "\nraised STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const process_result r = run_with_fault_in_read(c.fault);
    EXPECT_EQ(r.out, no_rank_read);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_status, 1);
  }
}

TEST(testmarlow_fault, without_one_the_interposed_read_changes_nothing) {
  const process_result r = run_with_fault_in_read("none");
  EXPECT_EQ(r.out, "TWO\nACEKING\nHEARTS\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
}

// A report that cannot be written is lost; the shutdown and the status are
// not.
TEST(testmarlow_report, to_a_standard_error_that_fails_still_ends_with_status_1) {
  for (error_output_kind err : {error_output_kind::closed, error_output_kind::dev_full}) {
    SCOPED_TRACE(err == error_output_kind::closed ? "closed" : "/dev/full");
    process_options options = options_with("bogus\n", {});
    options.err = err;
    process_result r = test_support::run_process(test_support::testmarlow_path(), options);
    EXPECT_EQ(r.out, no_rank_read);
    EXPECT_EQ(r.exit_status, 1);
    r = run_with_fault_in_read("null_write", err);
    EXPECT_EQ(r.out, no_rank_read) << "after a fault";
    EXPECT_EQ(r.exit_status, 1) << "after a fault";
  }
}

// A fault while the unhandled-error path exits (the exit flushes a stream
// whose write faults) ends the run with status 1 all the same, not by the
// signal, after the report.
TEST(testmarlow_fault, during_the_exit_after_the_report_still_ends_with_status_1) {
  process_options options = options_with("bogus\n", {std::string("LD_PRELOAD=") + FAULT_IN_READ,
                                                     "TM_FAULT_IN_READ=write_fault_at_exit"});
  const process_result r = test_support::run_process(test_support::testmarlow_path(), options);
  EXPECT_EQ(r.out, no_rank_read);
  EXPECT_EQ(r.err,
            "\nraised BASIS.IO_EXCEPTIONS.DATA_ERROR : a-tienio:59 instantiated at marlow:22\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.signal, 0);
}

// With no memory at all, the start-up's first allocation (a standard file's
// name) fails, and so does the allocation of the exception that raises
// storage_error for it; the run still ends with the allocator's error.
TEST(testmarlow_no_memory, reports_heap_exhausted_when_its_error_cannot_be_allocated) {
  if (under_address_sanitizer) {
    GTEST_SKIP() << "the address sanitizer owns the allocator; an interposed one cannot run";
  }
  const process_result r = test_support::run_process(
      test_support::testmarlow_path(),
      options_with("king\nhearts\n", {std::string("LD_PRELOAD=") + FAILING_ALLOCATOR}));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\nraised STORAGE_ERROR : heap exhausted\n");
  EXPECT_EQ(r.exit_status, 1);
}

}  // namespace
