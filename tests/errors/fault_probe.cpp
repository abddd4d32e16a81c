// A small program for the fault handler's tests: starts as testmarlow's main
// does, provokes the faults its arguments name, and leaves the errors to a
// handler or to the unhandled-error path.
//
//   fault_probe unhandled|in_noexcept|recover FAULT...   see fault_probe_modes.h
//   fault_probe sent_by_other_process   waits for a SIGSEGV sent with kill()
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tests/errors/fault_probe_faults.h"
#include "tests/errors/fault_probe_modes.h"

namespace {

using namespace fault_probe;

// Two pages, the first unreadable and the second readable, for writes whose
// address lies 4096 bytes below readable memory.
std::uintptr_t unreadable_page_below_readable() {
  static const std::uintptr_t base = [] {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* p = ::mmap(nullptr, 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ::mprotect(static_cast<char*>(p) + page, page, PROT_READ);
    return reinterpret_cast<std::uintptr_t>(p);
  }();
  return base;
}

// The names are those fault_handler_test.cpp provokes the faults by.
constexpr fault kFaults[] = {
    {"int_divide_by_zero", divide_by_zero},
    {"int_divide_overflow", divide_overflow},
    {"float_divide_by_zero", [] { float_fault(FE_DIVBYZERO); }},
    {"float_overflow", [] { float_fault(FE_OVERFLOW); }},
    {"float_underflow", [] { float_fault(FE_UNDERFLOW); }},
    {"float_invalid", [] { float_fault(FE_INVALID); }},
    {"float_inexact", [] { float_fault(FE_INEXACT); }},
    {"null_write", [] { write_at(0); }},
    {"odd_write_below_readable", [] { write_at(unreadable_page_below_readable() + 1); }},
    {"aligned_write_below_readable", [] { write_at(unreadable_page_below_readable() + 8); }},
    {"non_canonical_write", [] { write_at(std::uintptr_t{1} << 63); }},
    {"stack_overflow", overflow_stack},
    {"misaligned_load", misaligned_load},
    {"illegal_instruction", illegal_instruction},
    {"privileged_instruction", privileged_instruction},
    {"breakpoint", breakpoint},
    {"single_step", single_step},
    {"raise_sigsegv", [] { ::raise(SIGSEGV); }},
};

void run(int argc, char** argv) {
  if (run_shared_mode(kFaults, argc, argv)) return;
  if (std::strcmp(argv[1], "sent_by_other_process") == 0) {
    std::fputs("partial", stdout);
    const pid_t self = ::getpid();
    if (::fork() == 0) {
      ::kill(self, SIGSEGV);
      ::_exit(0);
    }
    for (;;) ::pause();
  }
}

// A short stack limit keeps a runaway recursion quick even where the limit is
// unlimited; no core files from the signals that end a probe.
void limit_resources() {
  rlimit limit{};
  ::getrlimit(RLIMIT_STACK, &limit);
  constexpr rlim_t kStack = 2 << 20;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kStack) {
    limit.rlim_cur = kStack;
    ::setrlimit(RLIMIT_STACK, &limit);
  }
  limit = {0, 0};
  ::setrlimit(RLIMIT_CORE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  limit_resources();
  return run_probe(argc, argv, run);
}
