// Tests of the fault handler on Linux: the mapping of signals onto errors,
// reading memory without faulting, and real faults in a child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "faults/fault_handler.h"
#include "faults/linux/classification.h"
#include "faults/linux/memory.h"
#include "faults/linux/signal_table.h"
#include "tests/faults/fault_cases.h"
#include "tests/faults/mapped_pages.h"
#include "tests/faults/refused_system_calls.h"
#include "tests/support/process.h"
#include "tests/support/sanitizers.h"

namespace {

using namespace errors;
using faults_internal::error_for_signal;

constexpr const char* unhandled_text = "unhandled signal";
constexpr const char* access_violation_text = "EXCEPTION_ACCESS_VIOLATION";
constexpr const char* privileged_text = "EXCEPTION_PRIV_INSTRUCTION";

TEST(signal_table, maps_each_signal_and_si_code_to_a_kind_and_message) {
  struct {
    int signo, si_code;
    const error_kind* kind;
    const char* message;
  } cases[] = {
      {SIGFPE, FPE_INTDIV, &constraint_error, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {SIGFPE, FPE_INTOVF, &constraint_error, "EXCEPTION_INT_OVERFLOW"},
      {SIGFPE, FPE_FLTDIV, &constraint_error, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
      {SIGFPE, FPE_FLTOVF, &constraint_error, "EXCEPTION_FLT_OVERFLOW"},
      {SIGFPE, FPE_FLTUND, &constraint_error, "EXCEPTION_FLT_UNDERFLOW"},
      {SIGFPE, FPE_FLTRES, &program_error, unhandled_text},
      {SIGFPE, FPE_FLTINV, &constraint_error, "EXCEPTION_FLT_INVALID_OPERATION"},
      {SIGFPE, FPE_FLTSUB, &constraint_error, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
      {SIGFPE, FPE_FLTUNK, &program_error, unhandled_text},
      {SIGSEGV, SEGV_MAPERR, &program_error, access_violation_text},  // at null
      {SIGSEGV, SEGV_ACCERR, &program_error, access_violation_text},
      {SIGSEGV, SEGV_PKUERR, &program_error, access_violation_text},
      {SIGSEGV, SEGV_BNDERR, &constraint_error, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
      {SIGSEGV, SI_KERNEL, &program_error, access_violation_text},  // instruction unknown
      {SIGBUS, BUS_ADRALN, &constraint_error, "EXCEPTION_DATATYPE_MISALIGNMENT"},
      {SIGBUS, BUS_ADRERR, &program_error, unhandled_text},
      {SIGBUS, BUS_OBJERR, &program_error, unhandled_text},
      {SIGBUS, BUS_MCEERR_AR, &program_error, unhandled_text},
      {SIGILL, ILL_ILLOPC, &program_error, unhandled_text},
      {SIGILL, ILL_ILLOPN, &program_error, unhandled_text},
      {SIGILL, ILL_ILLADR, &program_error, unhandled_text},
      {SIGILL, ILL_ILLTRP, &program_error, unhandled_text},
      {SIGILL, ILL_PRVOPC, &program_error, privileged_text},
      {SIGILL, ILL_PRVREG, &program_error, privileged_text},
      {SIGILL, ILL_COPROC, &program_error, unhandled_text},
      {SIGTRAP, TRAP_TRACE, &program_error, "EXCEPTION_SINGLE_STEP"},
      {SIGTRAP, TRAP_BRKPT, &program_error, unhandled_text},
      {SIGTRAP, SI_KERNEL, &program_error, unhandled_text},
      {SIGTRAP, TRAP_HWBKPT, &program_error, unhandled_text},
      {SIGSEGV, SI_TKILL, &program_error, unhandled_text},  // raise(SIGSEGV)
      {SIGINT, SI_USER, &program_error, unhandled_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signo)) + " si_code " + std::to_string(c.si_code));
    const fault_error e = error_for_signal(c.signo, c.si_code, nullptr, nullptr);
    EXPECT_EQ(e.kind, c.kind) << e.kind->full_name;
    EXPECT_STREQ(e.message, c.message);
  }
}

TEST(signal_table, applies_the_access_violation_rule_to_page_faults) {
  test_support::mapped_pages pages{PROT_NONE, PROT_READ};
  for (int si_code : {SEGV_MAPERR, SEGV_ACCERR, SEGV_PKUERR}) {
    SCOPED_TRACE(si_code);
    fault_error e = error_for_signal(SIGSEGV, si_code, pages.page(0), nullptr);
    EXPECT_EQ(e.kind, &storage_error);
    EXPECT_STREQ(e.message, "stack overflow (or erroneous memory access)");
    e = error_for_signal(SIGSEGV, si_code, pages.page(0) + 1, nullptr);
    EXPECT_EQ(e.kind, &program_error);
    EXPECT_STREQ(e.message, access_violation_text);
  }
}

TEST(reading_without_faulting, copies_up_to_the_first_unreadable_byte) {
  using copy_fn = ssize_t (*)(void*, const void*, std::size_t);
  struct {
    const char* what;
    copy_fn copy;
  } ways[] = {
      {"process_vm_readv", faults_internal::copy_by_vm_readv},
      {"pipe", faults_internal::copy_through_pipe},
      {"either",
       [](void* to, const void* from, std::size_t n) -> ssize_t {
         return static_cast<ssize_t>(faults_internal::read_without_faulting(to, from, n));
       }},
  };
  test_support::mapped_pages pages{PROT_READ | PROT_WRITE, PROT_NONE};
  unsigned char* end = pages.page(1);
  for (int i = 1; i <= 16; ++i) end[-i] = static_cast<unsigned char>(i);
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    unsigned char buffer[16] = {};
    EXPECT_EQ(way.copy(buffer, end - 16, 16), 16);
    EXPECT_EQ(std::memcmp(buffer, end - 16, 16), 0);
    EXPECT_EQ(way.copy(buffer, end - 5, 16), 5) << "stops at the unreadable page";
    EXPECT_EQ(buffer[4], 1);
    EXPECT_EQ(way.copy(buffer, end, 16), 0);
    EXPECT_EQ(way.copy(buffer, nullptr, 1), 0);
  }
}

// Where a sandbox refuses process_vm_readv, the reads go through a pipe; each
// user of them still reads. Each case runs in a child that refuses it.
TEST(reading_without_faulting, goes_through_a_pipe_where_process_vm_readv_is_refused) {
  test_support::mapped_pages pages{PROT_NONE, PROT_READ | PROT_WRITE, PROT_NONE};
  for (int i = 1; i <= 16; ++i) pages.page(2)[-i] = static_cast<unsigned char>(i);
  struct {
    const char* what;
    bool (*holds)(const test_support::mapped_pages& pages);
  } cases[] = {
      {"a copy stops at the first unreadable byte",
       [](const test_support::mapped_pages& pages) {
         const unsigned char* end = pages.page(2);
         unsigned char buffer[16] = {};
         return faults_internal::read_without_faulting(buffer, end - 16, 16) == 16 &&
                buffer[0] == 16 && faults_internal::read_without_faulting(buffer, end - 5, 16) == 5;
       }},
      {"the access violation rule reads the page above",
       [](const test_support::mapped_pages& pages) {
         return access_violation_error(pages.page(1) - 4096).kind == &storage_error &&
                access_violation_error(pages.page(2) - 4096).kind == &program_error;
       }},
  };
  for (int error : {EPERM, ENOSYS}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (error == EPERM ? ", EPERM" : ", ENOSYS"));
      const int status = test_support::run_refusing_system_calls(
          {SYS_process_vm_readv}, error, [&] { return c.holds(pages) ? 0 : 1; });
      if (status == 77) GTEST_SKIP() << "the kernel takes no system call filter";
      EXPECT_EQ(status, 0);
    }
  }
}

// A data access that finds no page is a stack overflow only near the
// stack pointer, inside the stack's bounds.
TEST(stack_overflow, is_an_access_near_the_stack_pointer_within_the_stack) {
  constexpr std::uintptr_t stack_top = 0x7ffff0000000, stack_pointer = stack_top - (8 << 20);
  constexpr std::uintptr_t limit_floor = stack_top - (9 << 20);
  const faults_internal::stack_limits limited{stack_top, limit_floor};
  const faults_internal::stack_limits unlimited{stack_top, 0};
  struct {
    const char* what;
    std::uintptr_t address, sp;
    const faults_internal::stack_limits& limits;
    bool overflow;
  } cases[] = {
      {"a push", stack_pointer - 8, stack_pointer, limited, true},
      {"the red zone", stack_pointer - 128, stack_pointer, limited, true},
      {"a large frame's first store, above the stack pointer", stack_pointer + 60000, stack_pointer,
       limited, true},
      {"without a limit", stack_pointer - 8, stack_pointer, unlimited, true},
      {"64 GiB below the stack pointer", stack_pointer - (std::uintptr_t{64} << 30), stack_pointer,
       unlimited, false},
      {"far below, at 0x600000000000", 0x600000000000, stack_pointer, unlimited, false},
      {"below the limit's floor", limit_floor - 8, limit_floor, limited, false},
      {"above the stack's top", stack_top + 8, stack_top, limited, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(faults_internal::is_stack_overflow(c.address, c.sp, c.limits), c.overflow);
  }
}

TEST(is_synchronous_fault, takes_the_kernels_faults_only) {
  siginfo_t info{};
  for (int si_code : {int{SEGV_MAPERR}, int{SI_KERNEL}, int{FPE_INTDIV}}) {
    info.si_code = si_code;
    EXPECT_TRUE(faults_internal::is_synchronous_fault(info)) << si_code;
  }
  info.si_pid = ::getpid();
  for (int si_code : {int{SI_USER}, int{SI_TKILL}, int{SI_QUEUE}, int{SI_TIMER}, int{SI_MESGQ},
                      int{SI_ASYNCIO}}) {
    info.si_code = si_code;
    EXPECT_FALSE(faults_internal::is_synchronous_fault(info)) << "sent, si_code " << si_code;
  }
}

// Real faults, provoked by tests/faults/probe.

test_support::process_result probe(
    std::vector<std::string> args,
    test_support::output_kind out = test_support::output_kind::shared_pipe,
    const char* program = FAULT_PROBE) {
  test_support::process_options options;
  options.args = std::move(args);
  options.out = out;
  // In a sanitizer build the sanitizer runtime installs handlers and an
  // alternate stack of its own at start-up. The fault handler replaces them
  // when it is installed, but these settings keep the runtime out of the way
  // from the start, and without fake stacks for use-after-return checks a
  // recursion overflows the real stack. Other builds ignore the settings.
  options.env = {
      "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
      "use_sigaltstack=0:detect_stack_use_after_return=0",
      "UBSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0",
  };
  return test_support::run_process(program, options);
}

struct fault_case {
  const char* fault;   // the probe's name of the fault
  const char* report;  // the report's line after "raised "
};

#define FAULT_CASE(name, provoke, report) {#name, report},
const fault_case all_faults[] = {FAULT_CASES(FAULT_CASE)};
#undef FAULT_CASE

// A fault that raises constraint_error, and its signal: the divide error; on
// ARM, where a division never traps, the misaligned access.
#if defined(__aarch64__)
constexpr fault_case constraint_fault = {"misaligned_load",
                                         "CONSTRAINT_ERROR : EXCEPTION_DATATYPE_MISALIGNMENT"};
constexpr int constraint_signal = SIGBUS;
#else
constexpr fault_case constraint_fault = {"int_divide_by_zero",
                                         "CONSTRAINT_ERROR : EXCEPTION_INT_DIVIDE_BY_ZERO"};
constexpr int constraint_signal = SIGFPE;
#endif

TEST(fault, takes_the_unhandled_error_path) {
  for (const auto& c : all_faults) {
    SCOPED_TRACE(c.fault);
    const auto r = probe({"unhandled", c.fault});
    EXPECT_EQ(r.out, std::string("partial\n\nraised ") + c.report + "\n")
        << "the shutdown ends the line, then the report";
    EXPECT_EQ(r.exit_status, 1);
  }
}

TEST(fault, is_handled_twice_with_destructors_run_and_the_program_goes_on) {
  std::vector<std::string> args{"recover"};
  std::string expected;
  for (const auto& c : all_faults) {
    args.emplace_back(c.fault);
    expected += std::string("unwound ") + c.report + "\n";
    expected += std::string("unwound ") + c.report + "\n";
  }
  const auto r = probe(args);
  EXPECT_EQ(r.out, expected + "done\n");
  EXPECT_EQ(r.exit_status, 0);
}

TEST(fault, leaving_a_noexcept_function_still_ends_with_the_report) {
  const fault_case cases[] = {
      constraint_fault,
      {"null_write", "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION"},
      {"stack_overflow", "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto r = probe({"in_noexcept", c.fault});
    EXPECT_EQ(r.out, std::string("partial\n\nraised ") + c.report + "\n");
    EXPECT_EQ(r.exit_status, 1);
  }
}

// What is not a synchronous fault of the installing thread, or comes after
// main's work, ends the process by its signal as without the handler: no
// shutdown, no report.
TEST(fault_signal, outside_the_handlers_scope_gets_its_default_action) {
  struct {
    std::vector<std::string> args;
    int signal;
    const char* out;
  } cases[] = {
      {{"sent_by_other_process"}, SIGSEGV, "partial"},
      {{"sent_by_sibling_thread"}, SIGSEGV, "partial"},
      {{"unhandled", "raise_sigsegv"}, SIGSEGV, "partial"},
      {{"on_worker_thread", "null_write"}, SIGSEGV, "partial"},
      {{"on_worker_thread", constraint_fault.fault}, constraint_signal, "partial"},
      // Ignored before the handler came: a real fault is not run again for ever.
      {{"ignored", "on_worker_thread", "null_write"}, SIGSEGV, "partial"},
      {{"ignored", "on_worker_thread", constraint_fault.fault}, constraint_signal, "partial"},
      // The normal end has run the shutdown before the exit handler faults.
      {{"in_exit_handler", "null_write"}, SIGSEGV, "partial\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const auto r = probe(c.args);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.out, c.out);
  }
}

// A fault while a fault's error is being raised, or while the report is being
// written, ends the run at once: status 1 and the report of the error under
// way, without a second shutdown.
TEST(fault, during_the_raise_or_the_report_ends_the_run_at_once) {
  struct {
    std::vector<std::string> args;
    const char* what;
    const char* out;
  } cases[] = {
      {{"unhandled", "smashed_frame"},
       "the unwinder faults on the smashed frame",
       "partial\nraised PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION\n"},
      {{"while_reporting", "null_write"},
       "the report's first write faults",
       "partial\n\nraised PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = probe(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_status, 1);
  }
}

// With call-stack capture on, the report takes its third form; the first
// address is the faulting instruction's own.
TEST(fault, with_call_stack_capture_reports_the_faulting_code_first) {
  const auto r = probe({"with_call_stack", "null_write"});
  const std::string head =
      "\nExecution terminated by unhandled exception\nException name: PROGRAM_ERROR\n"
      "Message: EXCEPTION_ACCESS_VIOLATION\nCall stack traceback locations:\n0x";
  ASSERT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.out.find_first_not_of("0123456789abcdefx \n", head.size()), std::string::npos);
  EXPECT_EQ(r.exit_status, 1);
}

// The first captured address lies in the function that faulted, not in the
// handler.
TEST(fault, with_call_stack_capture_starts_in_the_faulting_function) {
  for (const char* fault : {"null_write", constraint_fault.fault}) {
    SCOPED_TRACE(fault);
    const auto r = probe({"first_address", fault});
    EXPECT_EQ(r.out, "first address in the faulting function\n");
    EXPECT_EQ(r.exit_status, 0);
  }
}

// A fault or a sent signal that the handler does not take goes to the
// program's own handler that was in place before it, not to the default
// action; the installing thread's faults still become errors.
TEST(fault_signal, outside_the_handlers_scope_goes_to_the_handler_it_replaced) {
  struct {
    std::vector<std::string> args;
    const char* out;
    int status;
  } cases[] = {
      {{"own_handler", "on_worker_thread", "null_write"}, "partial\nown handler\n", 3},
      {{"own_handler", "on_worker_thread", constraint_fault.fault}, "partial\nown handler\n", 3},
      {{"own_handler", "sent_by_sibling_thread"}, "partial\nown handler\n", 3},
      {{"own_handler", "sent_by_other_process"}, "partial\nown handler\n", 3},
      {{"own_handler", "unhandled", "raise_sigsegv"}, "partial\nown handler\n", 3},
      {{"own_handler", "unhandled", "null_write"},
       "partial\n\nraised PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION\n",
       1},
      // Installed without SA_SIGINFO: called with the signal number alone.
      {{"own_plain_handler", "on_worker_thread", "null_write"}, "partial\nown handler\n", 3},
      {{"own_plain_handler", "on_worker_thread", constraint_fault.fault},
       "partial\nown handler\n",
       3},
      {{"own_plain_handler", "sent_by_sibling_thread"}, "partial\nown handler\n", 3},
      {{"own_plain_handler", "unhandled", "raise_sigsegv"}, "partial\nown handler\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
    const auto r = probe(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_status, c.status);
  }
}

// A fault in a signal handler of the program's own, which runs on the fault
// handler's alternate stack, is no fault during a raise: it becomes an error
// raised there, not the end of the run with the report of an error caught
// before.
TEST(fault, in_the_programs_own_signal_handler_is_an_error_raised_there) {
  const auto r = probe({"in_own_signal_handler", constraint_fault.fault, "null_write"});
  EXPECT_EQ(r.out,
            std::string("caught ") + constraint_fault.report +
                "\ncaught in own handler PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION\ndone\n");
  EXPECT_EQ(r.exit_status, 0);
}

#if defined(FAULT_PROBE_STATIC)
// Linked statically, a call to an absent weak function is a direct call to
// 0: raised from the call, it is caught, destructors run.
TEST(fault, of_a_direct_call_to_no_code_is_raised_from_the_call) {
  const auto r = probe({"recover", "absent_weak_call"}, test_support::output_kind::shared_pipe,
                       FAULT_PROBE_STATIC);
  const std::string caught = "unwound PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION\n";
  EXPECT_EQ(r.out, caught + caught + "done\n");
  EXPECT_EQ(r.exit_status, 0);
}
#endif

// The unwinding of a stack overflow runs in room mapped below the faulting
// stack pointer, unmapped once the error is destroyed: every overflow is
// caught, its frames' clean-ups run at its place, whatever room the hard
// limit leaves above the soft one, and the limits and the other mappings are
// as they were after each.
TEST(stack_overflow, is_caught_every_time_whatever_the_hard_limit) {
  if (test_support::under_address_sanitizer) {
    GTEST_SKIP() << "the address sanitizer maps its shadow memory as the stack grows";
  }
  for (const char* prefix : {"", "hard_limit_at_soft", "hard_limit_above_soft"}) {
    for (const char* fault :
         {"stack_overflow_at_calls_optimised", "stack_overflow",
          "stack_overflow_with_objects_optimised", "big_frame_stack_overflow"}) {
      SCOPED_TRACE(std::string(prefix) + " " + fault);
      std::vector<std::string> args{"overflow_rounds", fault};
      if (*prefix != '\0') args.insert(args.begin(), prefix);
      const auto r = probe(args);
      EXPECT_EQ(r.out, "caught 10 of 10, limits kept, mappings kept\n");
      EXPECT_EQ(r.exit_status, 0);
    }
  }
}

// On a thread that installed the handler, whose stack is as large as the
// thread was made, whatever the size limit, and ends in the guard page the C
// library puts below it: the overflow is told from the stack pointer, its
// room takes the guard in, and the guard is a guard again afterwards (the
// mappings are as they were). A frame larger than the guard may reach past
// it into the mapping below, where no fault tells it (the stack-clash
// protection of the compiler guards that), so the frames here are small.
TEST(stack_overflow, on_a_thread_that_installed_the_handler_is_caught_every_time) {
  if (test_support::under_address_sanitizer) {
    GTEST_SKIP() << "the address sanitizer maps its shadow memory as the stack grows";
  }
  for (const char* fault : {"stack_overflow_at_calls_optimised", "stack_overflow",
                            "stack_overflow_with_objects_optimised"}) {
    SCOPED_TRACE(fault);
    const auto r = probe({"on_own_thread", "overflow_rounds", fault});
    EXPECT_EQ(r.out, "caught 10 of 10, limits kept, mappings kept\n");
    EXPECT_EQ(r.exit_status, 0);
  }
}

// A stack overflow in a frame whose objects exist leaves it through the
// clean-ups of those objects: each object made is destroyed once, and a held
// lock is released; the signal actions and mask are as they were, and once
// caught the error counts no more among the uncaught exceptions (one that
// passed through a landing pad on its way included). Each at -O0, -O2 and
// with stack clash protection.
void expect_each_object_destroyed_once(std::initializer_list<const char*> faults) {
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    const auto r = probe({"count_objects", fault});
    const std::string caught =
        "caught STORAGE_ERROR, each object destroyed once, mutex free, signals kept, 0 uncaught\n";
    EXPECT_EQ(r.out, caught + caught);
    EXPECT_EQ(r.exit_status, 0);
  }
}

// A write into an allocation larger than the stack size limit, made after
// taking a lock and making an object: the frame's stack pointer lies past
// the limit, and the clean-ups run there. The same write inside a try block
// whose catch clause passes the error on: the objects outside the block are
// destroyed too; and before a try block, whose catch clause never takes it,
// with objects made before the write, which are destroyed on the way out.
// A store of the frame's own at that stack pointer, which no listing
// covers, then an object built inline before the next call: it exists once
// the code runs past the store. The write with no call between it and the
// lock, where clang++ -O0 lists it with no clean-ups.
TEST(stack_overflow, past_the_limit_destroys_each_object_of_the_frame_once) {
  if (test_support::under_address_sanitizer) {
    GTEST_SKIP() << "the address sanitizer's checks of allocations on the stack move the fault";
  }
  expect_each_object_destroyed_once(
      {"write_past_the_limit_O0", "write_past_the_limit_O2",
       "write_past_the_limit_in_a_try_block_O0", "write_past_the_limit_in_a_try_block_O2",
       "write_past_the_limit_before_a_try_block_O0", "write_past_the_limit_before_a_try_block_O2",
       "write_past_the_limit_with_objects_before_a_try_block_O0",
       "write_past_the_limit_with_objects_before_a_try_block_O2",
       "store_past_the_limit_then_build_O0", "store_past_the_limit_then_build_O2",
       "write_given_size_past_the_limit_O0", "write_given_size_past_the_limit_O2"});
}

// The same write where stack clash protection probes the allocation a page
// at a time (and then builds an object inline before the next call), and
// recursions whose frames store into themselves before or after making
// their object: the overflow comes at an access of the frame itself, at the
// stack's end, and an object built after it exists only once the code runs
// past it.
TEST(stack_overflow, at_the_end_of_the_stack_destroys_each_object_of_the_frame_once) {
  if (test_support::under_address_sanitizer) {
    GTEST_SKIP() << "the address sanitizer's checks of allocations on the stack move the fault";
  }
  expect_each_object_destroyed_once(
      {"write_past_the_limit_clash", "write_past_the_limit_then_build_clash",
       "overflow_storing_in_frames_O0", "overflow_storing_in_frames_O2",
       "write_past_the_limit_before_a_try_block_clash", "overflow_storing_in_frames_clash",
       "write_past_the_limit_with_objects_before_a_try_block_clash", "overflow_building_inline_O0",
       "overflow_building_inline_O2", "overflow_building_inline_clash"});
}

// The removal puts back the actions the install replaced only where the
// fault handler is still the action: a handler the program set after the
// install stays, and takes the faults once the fault handler is gone.
TEST(remove_SEH_handler, leaves_a_handler_set_after_the_install_in_place) {
  for (const char* fault : {"null_write", constraint_fault.fault}) {
    SCOPED_TRACE(fault);
    const auto r = probe({"own_handler_then_removed", fault});
    EXPECT_EQ(r.out, "\nown handler\n");
    EXPECT_EQ(r.exit_status, 3);
  }
}

// After a thread has been started, the allocator takes its lock; a fault
// while it holds it would wait forever for it in the raise, which allocates.
// The run ends at once instead: the report by write(2), status 1, no
// shutdown. The address sanitizer's allocator keeps freed chunks from use
// and has locks of its own: it steps aside.
TEST(fault, inside_the_allocator_with_a_thread_started_ends_the_run_at_once) {
  if (test_support::under_address_sanitizer)
    GTEST_SKIP() << "the address sanitizer owns the allocator";
  // Each entry: several leave their frame by a tail call into a worker.
  for (const char* fault :
       {"freed_chunk_written", "freed_chunk_then_calloc", "freed_chunk_then_realloc",
        "freed_chunk_then_reallocarray", "freed_chunk_then_aligned_alloc",
        "freed_chunk_then_posix_memalign", "freed_chunk_then_memalign", "freed_chunk_then_valloc",
        "freed_chunk_then_pvalloc", "freed_chunk_then_new", "freed_chunk_then_aligned_new",
        "freed_chunk_next_freed_by_free", "freed_chunk_next_freed_by_delete",
        "freed_chunk_next_freed_by_aligned_delete",
        // Inside free, reading the header of a chunk that no page holds.
        "bad_pointer_freed"}) {
    SCOPED_TRACE(fault);
    const auto r = probe({"with_thread", fault});
    EXPECT_EQ(r.out, "partial\nraised PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION\n");
    EXPECT_EQ(r.exit_status, 1);
  }
  // The overflow lands inside the allocator or next to it: either way it
  // ends with the report.
  const auto r = probe({"with_thread", "allocating_overflow"});
  EXPECT_NE(r.out.find("\nraised STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.exit_status, 1);
}

// A fault in a clean-up that the unhandled-error path runs is an error like
// any other: the shutdown turns it into program_error, runs the clean-ups
// after it and the report names it; the exit flushes standard output.
TEST(fault, in_a_clean_up_of_the_unhandled_error_path_is_the_error_reported) {
  const auto r = probe({"fault_in_cleanup", "null_write"}, test_support::output_kind::pipe);
  EXPECT_EQ(r.out, "partial\n");
  EXPECT_EQ(r.err, "\nraised PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION\n");
  EXPECT_EQ(r.exit_status, 1);
}

// A fault while the unhandled-error path exits (flushing a stream whose
// write faults) ends the run with status 1, not by the signal, and writes no
// second report.
TEST(fault, while_the_unhandled_error_path_exits_still_ends_with_status_1) {
  const auto r = probe({"fault_in_exit_flush"});
  EXPECT_EQ(r.out, "partial\n\nraised BASIS.IO_EXCEPTIONS.DATA_ERROR : bad\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.signal, 0);
}

// The installing thread forked: the child's one thread is it.
TEST(fault, in_a_forked_child_becomes_the_childs_error) {
  const fault_case cases[] = {
      constraint_fault,
      {"null_write", "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto r = probe({"in_forked_child", c.fault});
    EXPECT_EQ(r.out, std::string("child caught ") + c.report + "\nchild status 0\n");
    EXPECT_EQ(r.exit_status, 0);
  }
}

// The stack overflow is told from the faulting code's stack pointer and the
// stack size limit alone: the same without /proc (no file can be opened)
// and with no limit at all, where a far write is no overflow. The address
// sanitizer steps aside.
TEST(fault, is_a_stack_overflow_by_the_stack_pointer_without_files_or_a_limit) {
  if (test_support::under_address_sanitizer) {
    GTEST_SKIP() << "the address sanitizer reads /proc itself and warns of a stack without a limit";
  }
  const struct {
    const char* prefix;
    const char* fault;
    const char* report;
  } cases[] = {
      {"no_files", "stack_overflow", "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW"},
      {"no_files", "big_frame_stack_overflow", "STORAGE_ERROR : EXCEPTION_STACK_OVERFLOW"},
      {"no_files", "null_write", "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION"},
      {"unlimited_stack", "write_at_0x600000000000", "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION"},
      {"unlimited_stack", "write_far_below_stack", "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + " " + c.fault);
    const auto r = probe({c.prefix, "unhandled", c.fault});
    if (r.exit_status == 77) {
      std::printf("skipped: %s is not available here\n", c.prefix);
      continue;
    }
    EXPECT_EQ(r.out, std::string("partial\n\nraised ") + c.report + "\n");
    EXPECT_EQ(r.exit_status, 1);
  }
}

}  // namespace
