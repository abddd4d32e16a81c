// The fault probe of the Windows build: starts as testmarlow's main does,
// provokes the faults its arguments name, and leaves the errors to a handler
// or to the unhandled-error path.
//
//   fault_probe unhandled|in_noexcept|recover FAULT...   see fault_probe_modes.h
//   fault_probe other_thread FAULT   writes "partial" and provokes FAULT on a
//                                    thread of its own
#include <windows.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/errors/fault_probe_faults.h"
#include "tests/errors/fault_probe_modes.h"

namespace {

using namespace fault_probe;

// Two pages, the first inaccessible and the second readable, for writes
// whose address lies 4096 bytes below readable memory.
std::uintptr_t unreadable_page_below_readable() {
  static const std::uintptr_t base = [] {
    constexpr SIZE_T kPage = 4096;
    void* p = ::VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    DWORD old;
    ::VirtualProtect(static_cast<char*>(p) + kPage, kPage, PAGE_READONLY, &old);
    return reinterpret_cast<std::uintptr_t>(p);
  }();
  return base;
}

// The names are those fault_handler_windows_test.cpp provokes the faults by.
constexpr fault kFaults[] = {
    {"int_divide_by_zero", divide_by_zero},
    {"float_divide_by_zero", [] { float_fault(FE_DIVBYZERO); }},
    {"float_overflow", [] { float_fault(FE_OVERFLOW); }},
    {"float_underflow", [] { float_fault(FE_UNDERFLOW); }},
    {"float_invalid", [] { float_fault(FE_INVALID); }},
    {"float_inexact", [] { float_fault(FE_INEXACT); }},
    {"null_write", [] { write_at(0); }},
    {"odd_write_below_readable", [] { write_at(unreadable_page_below_readable() + 1); }},
    {"aligned_write_below_readable", [] { write_at(unreadable_page_below_readable() + 8); }},
    {"stack_overflow", overflow_stack},
    {"illegal_instruction", illegal_instruction},
    {"privileged_instruction", privileged_instruction},
    {"breakpoint", breakpoint},
    {"single_step", single_step},
};

void run(int argc, char** argv) {
  if (run_shared_mode(kFaults, argc, argv)) return;
  if (std::strcmp(argv[1], "other_thread") == 0) {
    std::fputs("partial", stdout);
    std::thread(fault_named(kFaults, argv[2]).provoke).join();
    std::fputs(" faulted nowhere", stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return run_probe(argc, argv, run);
}
