// Tests of the fault handler on Linux: the mapping of signals onto errors,
// reading memory without faulting, and real faults in a child process.
#include "errors/fault_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "errors/internal/fault_signals.h"
#include "tests/errors/fault_cases.h"
#include "tests/errors/mapped_pages.h"
#include "tests/support/process.h"

namespace {

using namespace errors;
using errors_internal::error_for_signal;

constexpr const char* kUnhandled = "unhandled signal";
constexpr const char* kAccessViolation = "EXCEPTION_ACCESS_VIOLATION";
constexpr const char* kPrivileged = "EXCEPTION_PRIV_INSTRUCTION";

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
      {SIGFPE, FPE_FLTRES, &program_error, kUnhandled},
      {SIGFPE, FPE_FLTINV, &constraint_error, "EXCEPTION_FLT_INVALID_OPERATION"},
      {SIGFPE, FPE_FLTSUB, &constraint_error, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
      {SIGFPE, FPE_FLTUNK, &program_error, kUnhandled},
      {SIGSEGV, SEGV_MAPERR, &program_error, kAccessViolation},  // at null
      {SIGSEGV, SEGV_ACCERR, &program_error, kAccessViolation},
      {SIGSEGV, SEGV_PKUERR, &program_error, kAccessViolation},
      {SIGSEGV, SEGV_BNDERR, &constraint_error, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
      {SIGSEGV, SI_KERNEL, &program_error, kAccessViolation},  // instruction unknown
      {SIGBUS, BUS_ADRALN, &constraint_error, "EXCEPTION_DATATYPE_MISALIGNMENT"},
      {SIGBUS, BUS_ADRERR, &program_error, kUnhandled},
      {SIGBUS, BUS_OBJERR, &program_error, kUnhandled},
      {SIGBUS, BUS_MCEERR_AR, &program_error, kUnhandled},
      {SIGILL, ILL_ILLOPC, &program_error, kUnhandled},
      {SIGILL, ILL_ILLOPN, &program_error, kUnhandled},
      {SIGILL, ILL_ILLADR, &program_error, kUnhandled},
      {SIGILL, ILL_ILLTRP, &program_error, kUnhandled},
      {SIGILL, ILL_PRVOPC, &program_error, kPrivileged},
      {SIGILL, ILL_PRVREG, &program_error, kPrivileged},
      {SIGILL, ILL_COPROC, &program_error, kUnhandled},
      {SIGTRAP, TRAP_TRACE, &program_error, "EXCEPTION_SINGLE_STEP"},
      {SIGTRAP, TRAP_BRKPT, &program_error, kUnhandled},
      {SIGTRAP, SI_KERNEL, &program_error, kUnhandled},
      {SIGTRAP, TRAP_HWBKPT, &program_error, kUnhandled},
      {SIGSEGV, SI_TKILL, &program_error, kUnhandled},  // raise(SIGSEGV)
      {SIGINT, SI_USER, &program_error, kUnhandled},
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
    EXPECT_STREQ(e.message, kAccessViolation);
  }
}

// The kernel reports a general-protection fault as SIGSEGV with SI_KERNEL and
// no address; only the instruction tells a privileged one from a bad access.
TEST(general_protection_fault, is_a_privileged_instruction_only_at_one) {
  struct {
    const char* what;
    std::vector<unsigned char> code;
    const char* message;
  } cases[] = {
      {"hlt", {0xF4}, kPrivileged},
      {"cli", {0xFA}, kPrivileged},
      {"sti", {0xFB}, kPrivileged},
      {"in al, 0x80", {0xE4, 0x80}, kPrivileged},
      {"out dx, eax", {0xEF}, kPrivileged},
      {"rep insb", {0xF3, 0x6C}, kPrivileged},
      {"rep outsd with operand size prefix", {0x66, 0xF3, 0x6F}, kPrivileged},
      {"clts", {0x0F, 0x06}, kPrivileged},
      {"sysret", {0x48, 0x0F, 0x07}, kPrivileged},
      {"wbinvd", {0x0F, 0x09}, kPrivileged},
      {"mov cr0, rax", {0x0F, 0x22, 0xC0}, kPrivileged},
      {"mov rax, dr7", {0x0F, 0x21, 0xF8}, kPrivileged},
      {"wrmsr", {0x0F, 0x30}, kPrivileged},
      {"rdmsr", {0x0F, 0x32}, kPrivileged},
      {"mov [rax], 1 at a non-canonical address",
       {0xC7, 0x00, 0x01, 0x00, 0x00, 0x00},
       kAccessViolation},
      {"movaps xmm0, [rdi] misaligned", {0x0F, 0x28, 0x07}, kAccessViolation},
      {"rdtsc", {0x0F, 0x31}, kAccessViolation},
      {"xgetbv (0F 01 group)", {0x0F, 0x01, 0xD0}, kAccessViolation},
      {"fs-prefixed mov", {0x64, 0x8B, 0x00}, kAccessViolation},
      {"prefixes only, cut by the end of memory", {0x66, 0xF3}, kAccessViolation},
      {"0F cut by the end of memory", {0x0F}, kAccessViolation},
  };
  // Each instruction ends right below an unreadable page, so nothing past it
  // can be taken for part of it.
  test_support::mapped_pages pages{PROT_READ | PROT_WRITE, PROT_NONE};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char* pc = pages.page(1) - c.code.size();
    std::memcpy(pc, c.code.data(), c.code.size());
    const fault_error e = error_for_signal(SIGSEGV, SI_KERNEL, nullptr, pc);
    EXPECT_EQ(e.kind, &program_error);
    EXPECT_STREQ(e.message, c.message);
  }
  EXPECT_STREQ(error_for_signal(SIGSEGV, SI_KERNEL, nullptr, pages.page(1)).message,
               kAccessViolation)
      << "an unreadable pc";
}

// A divide error is the integer overflow when the divisor, in a register or
// in memory, is not zero; whatever cannot be decoded stays the division by
// zero.
TEST(divide_error, is_an_overflow_when_the_divisor_is_not_zero) {
  std::int64_t cell = -1;
  std::int64_t zero_cell = 0;
  const auto at = [](const void* p) {
    return static_cast<greg_t>(reinterpret_cast<std::uintptr_t>(p));
  };
  test_support::mapped_pages pages{PROT_READ | PROT_WRITE, PROT_NONE};
  struct register_value {
    int slot;
    greg_t value;
  };
  struct {
    const char* what;
    std::vector<unsigned char> code;
    std::vector<register_value> registers;
    fault_code expected;
  } cases[] = {
      {"idiv rcx, rcx = -1", {0x48, 0xF7, 0xF9}, {{REG_RCX, -1}}, fault_code::int_overflow},
      {"idiv rcx, rcx = 0", {0x48, 0xF7, 0xF9}, {{REG_RCX, 0}}, fault_code::int_divide_by_zero},
      {"div rcx, rcx = 3", {0x48, 0xF7, 0xF1}, {{REG_RCX, 3}}, fault_code::int_overflow},
      {"idiv r9 (REX.B), rcx = 0", {0x49, 0xF7, 0xF9}, {{REG_R9, 7}}, fault_code::int_overflow},
      {"idiv ecx: the upper half does not count",
       {0xF7, 0xF9},
       {{REG_RCX, greg_t{1} << 32}},
       fault_code::int_divide_by_zero},
      {"idiv cx (66)", {0x66, 0xF7, 0xF9}, {{REG_RCX, 0x10000}}, fault_code::int_divide_by_zero},
      {"idiv ah", {0xF6, 0xFC}, {{REG_RAX, 0x100}}, fault_code::int_overflow},
      {"idiv spl (REX), not ah",
       {0x40, 0xF6, 0xFC},
       {{REG_RSP, 0x100}},
       fault_code::int_divide_by_zero},
      {"idiv qword [rsp]",
       {0x48, 0xF7, 0x3C, 0x24},
       {{REG_RSP, at(&cell)}},
       fault_code::int_overflow},
      {"idiv qword [rsp], zero",
       {0x48, 0xF7, 0x3C, 0x24},
       {{REG_RSP, at(&zero_cell)}},
       fault_code::int_divide_by_zero},
      {"idiv qword [rbp-8]",
       {0x48, 0xF7, 0x7D, 0xF8},
       {{REG_RBP, at(&cell) + 8}},
       fault_code::int_overflow},
      {"idiv qword [rcx*4+disp32]",
       {0x48, 0xF7, 0x3C, 0x8D, 0, 0, 0, 0},
       {{REG_RCX, at(&cell) / 4}},
       fault_code::int_overflow},  // cell is 8-byte aligned
      {"idiv qword [rax], unreadable",
       {0x48, 0xF7, 0x38},
       {{REG_RAX, at(pages.page(1))}},
       fault_code::int_divide_by_zero},
      {"fs: idiv qword [rax]",
       {0x64, 0x48, 0xF7, 0x38},
       {{REG_RAX, at(&cell)}},
       fault_code::int_divide_by_zero},
      {"neg rcx is no divide", {0x48, 0xF7, 0xD9}, {{REG_RCX, -1}}, fault_code::int_divide_by_zero},
      {"cut short", {0x48, 0xF7}, {}, fault_code::int_divide_by_zero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gregset_t registers{};
    for (const auto& r : c.registers) registers[r.slot] = r.value;
    EXPECT_EQ(errors_internal::divide_error_code(c.code.data(), c.code.size(), registers),
              c.expected);
  }
  // rip-relative: the address counts from the end of the instruction.
  unsigned char* code = pages.page(0);
  const unsigned char idiv_rip[] = {0x48, 0xF7, 0x3D, 0x10, 0, 0, 0};
  std::memcpy(code, idiv_rip, sizeof idiv_rip);
  std::memcpy(code + sizeof idiv_rip + 0x10, &cell, sizeof cell);
  gregset_t registers{};
  registers[REG_RIP] = at(code);
  EXPECT_EQ(errors_internal::divide_error_code(code, sizeof idiv_rip, registers),
            fault_code::int_overflow);
}

// The bytes before a return address end with a call when a call through a
// bad pointer pushed it.
TEST(bad_call, is_told_by_the_call_before_the_return_address) {
  struct {
    const char* what;
    std::vector<unsigned char> code;
    bool is_call;
  } cases[] = {
      {"call rax", {0xFF, 0xD0}, true},
      {"call r11", {0x41, 0xFF, 0xD3}, true},
      {"call [rbp-8]", {0xFF, 0x55, 0xF8}, true},
      {"call [rsp]", {0xFF, 0x14, 0x24}, true},
      {"call [rip+disp32]", {0xFF, 0x15, 1, 2, 3, 4}, true},
      {"call [rax*8+disp32]", {0xFF, 0x14, 0xC5, 1, 2, 3, 4}, true},
      {"jmp rax", {0xFF, 0xE0}, false},
      {"mov rdi, rax", {0x48, 0x89, 0xC7}, false},
      {"nops", {0x90, 0x90}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char before[8];
    std::memset(before, 0x90, sizeof before);
    std::memcpy(before + sizeof before - c.code.size(), c.code.data(), c.code.size());
    EXPECT_EQ(errors_internal::ends_with_call(before, sizeof before, nullptr), c.is_call);
  }
  unsigned char direct[8] = {0x90, 0x90, 0x90, 0xE8, 0x00, 0x01, 0x00, 0x00};
  // The call's target, 0x100 past the end of the call; an address as a
  // number, since it lies outside the array.
  const auto target = reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(direct) +
                                                    sizeof direct + 0x100);
  EXPECT_TRUE(errors_internal::ends_with_call(direct, sizeof direct, target));
  EXPECT_FALSE(errors_internal::ends_with_call(direct, sizeof direct, nullptr))
      << "a direct call elsewhere";
}

TEST(reading_without_faulting, copies_up_to_the_first_unreadable_byte) {
  using copy_fn = ssize_t (*)(void*, const void*, std::size_t);
  struct {
    const char* what;
    copy_fn copy;
  } ways[] = {
      {"process_vm_readv", errors_internal::copy_by_vm_readv},
      {"pipe", errors_internal::copy_through_pipe},
      {"either",
       [](void* to, const void* from, std::size_t n) -> ssize_t {
         return static_cast<ssize_t>(errors_internal::read_without_faulting(to, from, n));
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

TEST(is_synchronous_fault, takes_the_kernels_faults_only) {
  siginfo_t info{};
  for (int si_code : {int{SEGV_MAPERR}, int{SI_KERNEL}, int{FPE_INTDIV}}) {
    info.si_code = si_code;
    EXPECT_TRUE(errors_internal::is_synchronous_fault(info)) << si_code;
  }
  info.si_pid = ::getpid();
  for (int si_code : {int{SI_USER}, int{SI_TKILL}, int{SI_QUEUE}, int{SI_TIMER}, int{SI_MESGQ},
                      int{SI_ASYNCIO}}) {
    info.si_code = si_code;
    EXPECT_FALSE(errors_internal::is_synchronous_fault(info)) << "sent, si_code " << si_code;
  }
}

// Real faults, provoked by tests/errors/fault_probe.

test_support::process_result probe(std::vector<std::string> args) {
  test_support::process_options options;
  options.args = std::move(args);
  options.out = test_support::output_kind::shared_pipe;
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
  return test_support::run_process(FAULT_PROBE, options);
}

struct fault_case {
  const char* fault;   // the probe's name of the fault
  const char* report;  // the report's line after "raised "
};

#define FAULT_CASE(name, provoke, report) {#name, report},
const fault_case kFaults[] = {FAULT_CASES(FAULT_CASE)};
#undef FAULT_CASE

TEST(fault, takes_the_unhandled_error_path) {
  for (const auto& c : kFaults) {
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
  for (const auto& c : kFaults) {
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
      {"int_divide_by_zero", "CONSTRAINT_ERROR : EXCEPTION_INT_DIVIDE_BY_ZERO"},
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
      {{"on_worker_thread", "int_divide_by_zero"}, SIGFPE, "partial"},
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

}  // namespace
