// Tests of the fault handler on Windows: real faults, provoked by
// tests/errors/fault_probe_windows.cpp in a child process, end with their
// exact report, or are caught with the destructors in between run.
#include <gtest/gtest.h>
#include <windows.h>

#include <cfenv>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "errors/fault_handler.h"
#include "tests/errors/fault_cases_windows.h"
#include "tests/support/process.h"

namespace {

// Wine names itself through an export of its ntdll that Windows lacks.
bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct fault_case {
  const char* fault;   // the probe's name of the fault
  const char* report;  // the report's line after "raised "
  bool under_wine;     // whether the fault can be handled under Wine
};

#define FAULT_CASE(name, provoke, report, under_wine) {#name, report, under_wine},
const fault_case kFaults[] = {FAULT_CASES(FAULT_CASE)};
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
  for (const auto& c : kFaults) {
    if (c.under_wine || !running_under_wine()) run.push_back(c);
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
      {"int_divide_by_zero", "CONSTRAINT_ERROR : EXCEPTION_INT_DIVIDE_BY_ZERO", true},
      {"null_write", "PROGRAM_ERROR : EXCEPTION_ACCESS_VIOLATION", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto r = probe({"in_noexcept", c.fault});
    EXPECT_EQ(r.out,
              test_support::written_text(std::string("partial\n\nraised ") + c.report + "\n"));
    EXPECT_EQ(r.exit_status, 1);
  }
}

// What the skipped row meets under Wine: no handler, no shutdown, no report.
// (The status Wine gives the parent for such an end is 0, not the failure it
// is.) Should a later Wine handle the overflow, this fails and the row can run
// there too.
TEST(fault, stack_overflow_under_wine_ends_without_a_handler) {
  if (!running_under_wine()) GTEST_SKIP() << "Windows handles the overflow: see the fault table";
  EXPECT_EQ(probe({"unhandled", "stack_overflow"}).out, "partial");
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

// An access violation is a stack overflow when it is at a multiple of 4 with
// readable memory 4096 bytes above; the readability check never faults.
TEST(access_violation_rule, asks_the_memory_manager) {
  constexpr SIZE_T kPage = 4096;
  auto* pages = static_cast<char*>(
      ::VirtualAlloc(nullptr, 3 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
  ASSERT_NE(pages, nullptr);
  DWORD old;
  ::VirtualProtect(pages + kPage, kPage, PAGE_READWRITE | PAGE_GUARD, &old);
  ::VirtualProtect(pages + 2 * kPage, kPage, PAGE_READONLY, &old);
  EXPECT_FALSE(errors::address_is_readable(pages));
  EXPECT_FALSE(errors::address_is_readable(pages + kPage)) << "a guard page";
  EXPECT_TRUE(errors::address_is_readable(pages + 2 * kPage));
  EXPECT_FALSE(errors::address_is_readable(nullptr));
  EXPECT_EQ(errors::access_violation_error(pages + kPage).kind, &errors::storage_error);
  EXPECT_EQ(errors::access_violation_error(pages + kPage + 2).kind, &errors::program_error);
  EXPECT_EQ(errors::access_violation_error(pages).kind, &errors::program_error);
  ::VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace
