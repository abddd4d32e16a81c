// Tests of the fault handler on Windows: real faults, provoked by
// tests/faults/probe/probe_windows.cpp in a child process, end with their
// exact report, or are caught with the destructors in between run.
#include <gtest/gtest.h>
#include <windows.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "faults/fault_handler.h"
#include "faults/windows/context.h"
#include "faults/windows/memory.h"
#include "tests/faults/fault_cases_windows.h"
#include "tests/faults/stack_windows.h"
#include "tests/support/process.h"

namespace {

using test_support::region_at;
using test_support::use_up_stack_guard;

// Wine names itself through an export of its ntdll that Windows lacks.
bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct fault_case {
  const char* fault;   // the probe's name of the fault
  const char* report;  // the report's line after "raised "
  wine under_wine;     // whether the fault can be handled under Wine
};

#define FAULT_CASE(name, provoke, report, under_wine) {#name, report, under_wine},
const fault_case all_faults[] = {FAULT_CASES(FAULT_CASE)};
#undef FAULT_CASE

test_support::process_result probe(std::vector<std::string> args) {
  test_support::process_options options;
  options.args = std::move(args);
  options.out = test_support::output_kind::shared_pipe;
  return test_support::run_process(FAULT_PROBE, options);
}

// The faults of the table that this run can handle.
std::vector<fault_case> faults_to_run() {
  std::vector<fault_case> run;
  for (const auto& c : all_faults) {
    if (c.under_wine == wine::handled || !running_under_wine()) run.push_back(c);
  }
  return run;
}

TEST(fault, takes_the_unhandled_error_path) {
  for (const auto& c : faults_to_run()) {
    SCOPED_TRACE(c.fault);
    const auto r = probe({"unhandled", c.fault});
    EXPECT_EQ(r.out,
              test_support::written_text(std::string("partial\n\nraised ") + c.report + "\n"))
        << "the shutdown ends the line, then the report";
    EXPECT_EQ(r.exit_status, 1);
  }
}

TEST(fault, is_handled_twice_with_destructors_run_and_the_program_goes_on) {
  std::vector<std::string> args{"recover"};
  std::string expected;
  for (const auto& c : faults_to_run()) {
    args.emplace_back(c.fault);
    expected += std::string("unwound ") + c.report + "\n";
    expected += std::string("unwound ") + c.report + "\n";
  }
  const auto r = probe(args);
  EXPECT_EQ(r.out, test_support::written_text(expected + "done\n"));
  EXPECT_EQ(r.exit_status, 0);
}

TEST(fault, leaving_a_noexcept_function_still_ends_with_the_report) {
  const fault_case cases[] = {
      {"int_divide_by_zero", "CONSTRAINT_ERROR : EXCEPTION_INT_DIVIDE_BY_ZERO", wine::handled},
      {"null_write", "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION", wine::handled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto r = probe({"in_noexcept", c.fault});
    EXPECT_EQ(r.out,
              test_support::written_text(std::string("partial\n\nraised ") + c.report + "\n"));
    EXPECT_EQ(r.exit_status, 1);
  }
}

// Faults whose error cannot be raised from the faulting code end the run
// with their report all the same: a fault while the error of another is
// raised (a frame's exception handler faults as the error passes it) at once,
// with the report of the first; a record that the system does not let resume
// through the unhandled-error path, shutdown first.
TEST(fault, that_cannot_be_raised_from_the_faulting_code_ends_the_run_with_its_report) {
  const struct {
    const char* fault;
    const char* out;
  } cases[] = {
      {"fault_during_raise", "partial\nraised PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION\n"},
      {"noncontinuable", "partial\n\nraised CONSTRAINT_ERROR : EXCEPTION_INT_DIVIDE_BY_ZERO\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto r = probe({"unhandled", c.fault});
    EXPECT_EQ(r.out, test_support::written_text(c.out));
    EXPECT_EQ(r.exit_status, 1);
  }
}

// The x87 register stack that an x87 stack fault leaves full is empty where
// the error is caught, so that long double arithmetic works there again.
TEST(fault, leaves_the_x87_register_stack_empty) {
  const auto r = probe({"x87_after", "x87_stack_fault"});
  EXPECT_EQ(r.out, test_support::written_text("6\n"));
  EXPECT_EQ(r.exit_status, 0);
}

// What the skipped row meets under Wine: no handler, no shutdown, no report.
// (The status Wine gives the parent for such an end is 0, not the failure it
// is.) Should a later Wine handle the overflow, this fails and the row can run
// there too.
TEST(fault, stack_overflow_under_wine_ends_without_a_handler) {
  if (!running_under_wine()) GTEST_SKIP() << "Windows handles the overflow: see the fault table";
  EXPECT_EQ(probe({"unhandled", "stack_overflow"}).out, "partial");
}

// A fault while the unhandled-error path exits (in an exit handler) ends the
// run with status 1 and writes no second report. The exit stops there, so
// standard output's last line end, which it had yet to flush, is lost.
TEST(fault, while_the_unhandled_error_path_exits_still_ends_with_status_1) {
  const auto r = probe({"fault_at_exit", "null_write"});
  EXPECT_EQ(r.out,
            test_support::written_text("partial\nraised BASIS.IO_EXCEPTIONS.DATA_ERROR : bad\n"));
  EXPECT_EQ(r.exit_status, 1);
}

// The handler takes the faults of the thread that installed it; a fault of
// another thread ends the process as it would without the handler: no
// shutdown, no report, the fault's code as the exit status.
TEST(fault, of_another_thread_is_left_to_the_system) {
  const auto r = probe({"other_thread", "null_write"});
  EXPECT_EQ(r.out, "partial");
  EXPECT_EQ(static_cast<DWORD>(r.exit_status), 0xC0000005);
}

unsigned int sse_control() {
  unsigned int mxcsr = 0;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  return mxcsr;
}

unsigned short x87_control() {
  unsigned short control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  return control;
}

// main's reset of the floating-point environment, then the handler: both
// units end with every exception masked and rounding to nearest, the x87 unit
// in extended precision, whatever they held before.
TEST(install_SEH_handler, completes_the_floating_point_reset) {
  unsigned int unmasked_toward_zero = 0x6000;
  unsigned short unmasked_single_precision_up = 0x0800;
  asm volatile("ldmxcsr %0" : : "m"(unmasked_toward_zero));
  asm volatile("fldcw %0" : : "m"(unmasked_single_precision_up));
  std::fesetenv(FE_DFL_ENV);
  errors::install_SEH_handler();
  EXPECT_EQ(sse_control(), 0x1F80u);
  EXPECT_EQ(x87_control(), 0x037F);
}

LONG WINAPI own_filter(EXCEPTION_POINTERS*) {
  return EXCEPTION_CONTINUE_SEARCH;
}

// The removal puts back the filter the install replaced only while the
// fault handler's filter is still in place: one the program set after the
// install stays.
TEST(remove_SEH_handler, leaves_a_filter_set_after_the_install_in_place) {
  const LPTOP_LEVEL_EXCEPTION_FILTER original = ::SetUnhandledExceptionFilter(nullptr);
  errors::install_SEH_handler();
  ::SetUnhandledExceptionFilter(&own_filter);
  errors::remove_SEH_handler();
  EXPECT_EQ(::SetUnhandledExceptionFilter(original), &own_filter);
}

// An access violation is a stack overflow when it is at a multiple of 4 with
// readable memory 4096 bytes above; the readability check never faults.
TEST(access_violation_rule, asks_the_memory_manager) {
  constexpr SIZE_T page_size = 4096;
  auto* pages = static_cast<char*>(
      ::VirtualAlloc(nullptr, 3 * page_size, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
  ASSERT_NE(pages, nullptr);
  DWORD old;
  ::VirtualProtect(pages + page_size, page_size, PAGE_READWRITE | PAGE_GUARD, &old);
  ::VirtualProtect(pages + 2 * page_size, page_size, PAGE_READONLY, &old);
  EXPECT_FALSE(errors::address_is_readable(pages));
  EXPECT_FALSE(errors::address_is_readable(pages + page_size)) << "a guard page";
  EXPECT_TRUE(errors::address_is_readable(pages + 2 * page_size));
  EXPECT_FALSE(errors::address_is_readable(nullptr));
  EXPECT_EQ(errors::access_violation_error(pages + page_size).kind, &errors::storage_error);
  EXPECT_EQ(errors::access_violation_error(pages + page_size + 2).kind, &errors::program_error);
  EXPECT_EQ(errors::access_violation_error(pages).kind, &errors::program_error);
  ::VirtualFree(pages, 0, MEM_RELEASE);
}

// Runs `body` on a thread of its own, with a stack of `reserve` bytes and the
// handled thread's stack guarantee.
template <typename Body>
void on_thread_with_stack(SIZE_T reserve, Body body) {
  struct call {
    static DWORD WINAPI run(void* b) {
      ULONG guarantee = faults_internal::stack_guarantee;
      ::SetThreadStackGuarantee(&guarantee);
      (*static_cast<Body*>(b))();
      return 0;
    }
  };
  HANDLE thread = ::CreateThread(nullptr, reserve, &call::run, &body,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(thread, nullptr);
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
}

// Whether restore_stack_guard, called with the stack pointer `depth` bytes
// below this frame, puts the guard page back.
[[gnu::noinline]] bool restore_stack_guard_from_depth(std::size_t depth) {
  volatile char* below = static_cast<char*>(__builtin_alloca(depth));
  below[0] = 0;
  return faults_internal::restore_stack_guard();
}

// After a stack overflow, the guard page goes back where touching it leaves
// the stack guarantee of committed room below it, down to the stack's last
// page, which stays as it is. (Wine runs no handler for a stack overflow, so
// the overflow's state is made by hand and the page's state is read.)
TEST(stack_guard, goes_back_the_guarantee_above_the_last_page) {
  on_thread_with_stack(256 * 1024, [] {
    constexpr std::uintptr_t page_size = 4096;
    const std::uintptr_t base = use_up_stack_guard();
    const std::uintptr_t guard = base + page_size + faults_internal::stack_guarantee;
    const MEMORY_BASIC_INFORMATION last_page = region_at(base);
    ASSERT_TRUE(faults_internal::restore_stack_guard());
    const MEMORY_BASIC_INFORMATION page = region_at(guard);
    EXPECT_EQ(page.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_EQ(page.Protect, static_cast<DWORD>(PAGE_READWRITE | PAGE_GUARD));
    EXPECT_EQ(page.RegionSize, page_size);
    const MEMORY_BASIC_INFORMATION room = region_at(base + page_size);
    EXPECT_EQ(room.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_EQ(room.Protect, static_cast<DWORD>(PAGE_READWRITE));
    EXPECT_EQ(room.RegionSize, faults_internal::stack_guarantee) << "up to the guard page";
    EXPECT_EQ(region_at(base).State, last_page.State) << "the last page";
    EXPECT_EQ(region_at(base).Protect, last_page.Protect) << "the last page";
    EXPECT_EQ(region_at(guard + page_size).Protect, static_cast<DWORD>(PAGE_READWRITE));
  });
}

// Once the error of a stack overflow is caught and done with, the guard page
// is back; the error of another fault leaves the stack as it is. (A stack
// overflow's record raised by hand stands for the real one that Wine does not
// deliver.)
TEST(stack_guard, goes_back_once_a_stack_overflow_is_caught) {
  const struct {
    const char* fault;
    const char* state;
  } cases[] = {
      {"raised_stack_overflow", "guard page\n"},
      {"null_write", "no guard page\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto r = probe({"guard_after", c.fault});
    EXPECT_EQ(r.out, test_support::written_text(c.state));
    EXPECT_EQ(r.exit_status, 0);
  }
}

// Called from a frame just above that place, as while the overflow is still
// handled, it puts no guard page under its caller.
TEST(stack_guard, stays_off_while_the_caller_is_close_above_it) {
  on_thread_with_stack(256 * 1024, [] {
    constexpr std::uintptr_t page_size = 4096;
    const std::uintptr_t base = use_up_stack_guard();
    const std::uintptr_t guard = base + page_size + faults_internal::stack_guarantee;
    const auto here = reinterpret_cast<std::uintptr_t>(&base);
    EXPECT_FALSE(restore_stack_guard_from_depth(here - guard - 3 * page_size));
    EXPECT_EQ(region_at(guard).Protect, static_cast<DWORD>(PAGE_READWRITE));
  });
}

// A divide error is an integer overflow when the divisor is not zero; the
// divisor is read from the register or the memory the instruction names.
TEST(divide_error, is_an_overflow_when_the_divisor_is_not_zero) {
  using errors::fault_code;
  constexpr SIZE_T page_size = 4096;
  auto* pages = static_cast<unsigned char*>(
      ::VirtualAlloc(nullptr, 2 * page_size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old;
  ::VirtualProtect(pages + page_size, page_size, PAGE_NOACCESS, &old);
  const std::int64_t minus_one = -1;
  std::memcpy(pages + 64, &minus_one, sizeof minus_one);
  const auto cell = reinterpret_cast<DWORD64>(pages + 64);
  const auto unreadable = reinterpret_cast<DWORD64>(pages + page_size);
  const fault_code cannot_tell = fault_code::none;
  const struct {
    const char* what;
    std::vector<unsigned char> code;
    std::vector<std::pair<DWORD64 CONTEXT::*, DWORD64>> registers;
    fault_code expected;
  } cases[] = {
      {"idiv rcx, -1", {0x48, 0xF7, 0xF9}, {{&CONTEXT::Rcx, ~0ULL}}, fault_code::int_overflow},
      {"idiv rcx, 0", {0x48, 0xF7, 0xF9}, {{&CONTEXT::Rcx, 0}}, fault_code::int_divide_by_zero},
      {"idiv ecx, low half 0",
       {0xF7, 0xF9},
       {{&CONTEXT::Rcx, 0xFFFFFFFF00000000}},
       fault_code::int_divide_by_zero},
      {"div cx, low word 0",
       {0x66, 0xF7, 0xF1},
       {{&CONTEXT::Rcx, 0x10000}},
       fault_code::int_divide_by_zero},
      {"div bh", {0xF6, 0xF7}, {{&CONTEXT::Rbx, 0x100}}, fault_code::int_overflow},
      {"div dil", {0x40, 0xF6, 0xF7}, {{&CONTEXT::Rdi, 0x100}}, fault_code::int_divide_by_zero},
      {"idiv r9", {0x49, 0xF7, 0xF9}, {{&CONTEXT::R9, 2}}, fault_code::int_overflow},
      {"idiv qword [rsp+8]",
       {0x48, 0xF7, 0x7C, 0x24, 0x08},
       {{&CONTEXT::Rsp, cell - 8}},
       fault_code::int_overflow},
      {"idiv qword [rax+r12*8]",
       {0x4A, 0xF7, 0x3C, 0xE0},
       {{&CONTEXT::Rax, cell - 16}, {&CONTEXT::R12, 2}},
       fault_code::int_overflow},
      {"idiv dword [rbx] of zeros",
       {0xF7, 0x3B},
       {{&CONTEXT::Rbx, cell + 8}},
       fault_code::int_divide_by_zero},
      {"idiv qword [rbx] unreadable",
       {0x48, 0xF7, 0x3B},
       {{&CONTEXT::Rbx, unreadable}},
       cannot_tell},
      {"idiv qword fs:[rax]", {0x64, 0x48, 0xF7, 0x38}, {{&CONTEXT::Rax, cell}}, cannot_tell},
      {"imul rcx, no divide", {0x48, 0xF7, 0xE9}, {{&CONTEXT::Rcx, 1}}, cannot_tell},
      {"cut short", {0x48, 0xF7}, {}, cannot_tell},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CONTEXT context{};
    for (const auto& [field, value] : c.registers) context.*field = value;
    EXPECT_EQ(
        faults_internal::divide_error_code(c.code.data(), c.code.size(),
                                           faults_internal::registers_of(context), cannot_tell),
        c.expected);
  }
  // rip-relative: the address counts from the end of the instruction.
  const unsigned char idiv_rip[] = {0x48, 0xF7, 0x3D, 0x10, 0, 0, 0};
  std::memcpy(pages, idiv_rip, sizeof idiv_rip);
  std::memcpy(pages + sizeof idiv_rip + 0x10, &minus_one, sizeof minus_one);
  CONTEXT at_code{};
  at_code.Rip = reinterpret_cast<DWORD64>(pages);
  EXPECT_EQ(faults_internal::divide_error_code(pages, sizeof idiv_rip,
                                               faults_internal::registers_of(at_code), cannot_tell),
            fault_code::int_overflow);
  ::VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace
