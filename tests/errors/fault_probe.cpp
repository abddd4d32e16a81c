// A small program for the fault handler's tests: starts as testmarlow's main
// does, provokes the faults its arguments name, and leaves the errors to a
// handler or to the unhandled-error path.
//
//   fault_probe unhandled|in_noexcept|recover FAULT...   see fault_probe_modes.h
//   fault_probe sent_by_other_process   waits for a SIGSEGV sent with kill()
//   fault_probe on_worker_thread FAULT  provokes FAULT on a second thread
//   fault_probe sent_by_sibling_thread  waits for a SIGSEGV from pthread_kill
//   fault_probe in_exit_handler FAULT   ends normally, then FAULT in atexit
//   fault_probe while_reporting FAULT   provokes FAULT unhandled; a clean-up
//                                       breaks standard error's stream
//   fault_probe with_call_stack FAULT   provokes FAULT unhandled with call-stack
//                                       capture on
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "errors/errors.h"
#include "errors/finalization.h"
#include "errors/kind_registry.h"
#include "tests/errors/fault_cases.h"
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

#define PROBE_FAULT(name, provoke, report) {#name, [] { provoke; }},

// The faults of the shared table, and two that fault_handler_test.cpp
// provokes in tests of their own.
constexpr fault kFaults[] = {{"smashed_frame", fault_with_smashed_frame},
                             {"raise_sigsegv", [] { ::raise(SIGSEGV); }},
                             FAULT_CASES(PROBE_FAULT)};

#undef PROBE_FAULT

const fault& fault_named(const char* name) {
  return fault_probe::fault_named(kFaults, name);
}

// A clean-up that leaves standard error's stream writing into unmapped
// memory, so that the report's first character faults.
class stderr_breaker : public errors::cleanup_entry {
 public:
  void clean_up() override {
    stderr->_IO_write_ptr = reinterpret_cast<char*>(16);
    stderr->_IO_write_end = reinterpret_cast<char*>(4096);
  }
};

const fault* exit_handler_fault = nullptr;

[[noreturn]] void wait_for_signals() {
  for (;;) ::pause();
}

void run(int argc, char** argv) {
  if (run_shared_mode(kFaults, argc, argv)) return;
  const char* mode = argv[1];
  if (std::strcmp(mode, "sent_by_other_process") == 0) {
    std::fputs("partial", stdout);
    const pid_t self = ::getpid();
    if (::fork() == 0) {
      ::kill(self, SIGSEGV);
      ::_exit(0);
    }
    wait_for_signals();
  } else if (std::strcmp(mode, "on_worker_thread") == 0) {
    start_partial_line();
    const fault& f = fault_named(argv[2]);
    std::thread worker([&f] { f.provoke(); });
    worker.join();
    std::fputs(" worker ended", stdout);
  } else if (std::strcmp(mode, "sent_by_sibling_thread") == 0) {
    start_partial_line();
    const pthread_t main_thread = ::pthread_self();
    std::thread sibling([main_thread] { ::pthread_kill(main_thread, SIGSEGV); });
    sibling.detach();
    wait_for_signals();
  } else if (std::strcmp(mode, "in_exit_handler") == 0) {
    start_partial_line();
    exit_handler_fault = &fault_named(argv[2]);
    std::atexit([] { exit_handler_fault->provoke(); });
  } else if (std::strcmp(mode, "while_reporting") == 0) {
    start_partial_line();
    static stderr_breaker breaker;
    errors::register_cleanup(breaker);
    fault_named(argv[2]).provoke();
  } else if (std::strcmp(mode, "with_call_stack") == 0) {
    errors::exception_tracebacks = 1;
    fault_named(argv[2]).provoke();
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
