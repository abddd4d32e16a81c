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

#include "tests/errors/fault_cases_windows.h"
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

#define PROBE_FAULT(name, provoke, report, under_wine) {#name, [] { provoke; }},
constexpr fault kFaults[] = {FAULT_CASES(PROBE_FAULT)};
#undef PROBE_FAULT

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
