// A small program for the fault handler's tests: starts as testmarlow's main
// does, provokes the faults its arguments name, and leaves the errors to a
// handler or to the unhandled-error path.
//
//   fault_probe unhandled|in_noexcept|recover FAULT...   see modes.h
//   fault_probe sent_by_other_process   waits for a SIGSEGV sent with kill()
//   fault_probe on_worker_thread FAULT  provokes FAULT on a second thread
//   fault_probe sent_by_sibling_thread  waits for a SIGSEGV from pthread_kill
//   fault_probe in_exit_handler FAULT   ends normally, then FAULT in atexit
//   fault_probe while_reporting FAULT   provokes FAULT unhandled; a clean-up
//                                       breaks standard error's stream
//   fault_probe with_call_stack FAULT   provokes FAULT unhandled with call-stack
//                                       capture on
//   fault_probe first_address FAULT     catches FAULT with call-stack capture on
//                                       and tells where its first address lies
//   fault_probe with_thread FAULT       starts and ends a thread, then provokes
//                                       FAULT unhandled
//   fault_probe fault_in_cleanup FAULT  buffers standard output, writes
//                                       "partial", raises data_error; a clean-up
//                                       provokes FAULT at the shutdown
//   fault_probe fault_in_exit_flush     writes "partial" and raises data_error,
//                                       leaving text in a stream whose write
//                                       faults when the exit flushes it
//   fault_probe in_forked_child FAULT   catches FAULT in a forked child
//   fault_probe in_own_signal_handler CAUGHT FAULT
//                                       catches CAUGHT, then provokes FAULT in
//                                       a handler of the program's own for
//                                       SIGUSR1, on the alternate stack, which
//                                       catches it
//   fault_probe count_objects FAULT     catches FAULT twice, telling each time
//                                       whether every object made was
//                                       destroyed once, the frames' mutex
//                                       is free, and the signal mask and
//                                       actions are as before
//   fault_probe overflow_rounds FAULT   catches FAULT ten times, then tells
//                                       how many were caught and whether the
//                                       stack size limit and the mappings
//                                       (but the stack's and the heap's) are
//                                       as they were
//   fault_probe own_handler_then_removed FAULT
//                                       sets a handler of the program's own
//                                       after the install, removes the fault
//                                       handler, then provokes FAULT
//
// Prefixes, before the mode, change the process before the start-up:
//   own_handler       a handler of the program's own for SIGSEGV, SIGFPE and
//                     SIGBUS, which writes "own handler" and ends with status 3
//                     (", wrong arguments" after it when its arguments are not
//                     its signal's siginfo and a context)
//   own_plain_handler the same, installed without SA_SIGINFO (its signal
//                     number checked)
//   ignored           SIGSEGV, SIGFPE and SIGBUS ignored (SIGALRM after 30 s)
//   no_files          every open fails, as where /proc is missing (status 77
//                     where the kernel takes no filter)
//   unlimited_stack   runs again with no stack size limit (status 77 where
//                     the limit cannot be lifted)
//   hard_limit_at_soft      the stack's hard size limit made its soft one
//   hard_limit_above_soft   the hard limit 256 KiB above the soft one
//   on_own_thread     runs the start-up and the mode on a thread of its own,
//                     which installs the handler: its stack ends in a guard page
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unwind.h>

#include <cerrno>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "errors/errors.h"
#include "errors/finalization.h"
#include "errors/kind_registry.h"
#include "faults/fault_handler.h"
#include "tests/faults/fault_cases.h"
#include "tests/faults/probe/faults.h"
#include "tests/faults/probe/faults_linux.h"
#include "tests/faults/probe/modes.h"
#include "tests/faults/refused_system_calls.h"
#include "tests/support/faulting_flush.h"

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

constexpr std::align_val_t cache_line_alignment{64};

// The faults of the shared table, and those that fault_handler_linux_test.cpp
// provokes in tests of their own: among them, the allocator's faults on a
// corrupted heap, by each of its entries.
constexpr fault all_faults[] = {
    {"smashed_frame", fault_with_smashed_frame},
    {"raise_sigsegv", [] { ::raise(SIGSEGV); }},
    {"allocating_overflow", overflow_stack_while_allocating},
    {"freed_chunk_written", [] { allocate_after_writing_a_freed_chunk(); }},
    {"bad_pointer_freed", free_a_pointer_into_no_memory},
    {"freed_chunk_then_calloc",
     [] { allocate_after_writing_a_freed_chunk([](std::size_t n) { return std::calloc(1, n); }); }},
    {"freed_chunk_then_realloc",
     [] {
       allocate_after_writing_a_freed_chunk([](std::size_t n) { return std::realloc(nullptr, n); });
     }},
    {"freed_chunk_then_reallocarray",
     [] {
       allocate_after_writing_a_freed_chunk(
           [](std::size_t n) { return ::reallocarray(nullptr, 1, n); });
     }},
    {"freed_chunk_then_aligned_alloc",
     [] {
       allocate_after_writing_a_freed_chunk(
           [](std::size_t n) { return std::aligned_alloc(64, n); });
     }},
    {"freed_chunk_then_posix_memalign",
     [] {
       allocate_after_writing_a_freed_chunk([](std::size_t n) {
         void* p = nullptr;
         return ::posix_memalign(&p, 64, n) == 0 ? p : nullptr;
       });
     }},
    {"freed_chunk_then_memalign",
     [] { allocate_after_writing_a_freed_chunk([](std::size_t n) { return ::memalign(64, n); }); }},
    {"freed_chunk_then_valloc", [] { allocate_after_writing_a_freed_chunk(&::valloc); }},
    {"freed_chunk_then_pvalloc", [] { allocate_after_writing_a_freed_chunk(&::pvalloc); }},
    {"freed_chunk_then_new",
     [] {
       allocate_after_writing_a_freed_chunk([](std::size_t n) { return ::operator new[](n); });
     }},
    {"freed_chunk_then_aligned_new",
     [] {
       allocate_after_writing_a_freed_chunk(
           [](std::size_t n) { return ::operator new(n, cache_line_alignment); });
     }},
    {"freed_chunk_next_freed_by_free",
     [] { release_next_to_a_written_freed_chunk(&std::malloc, &std::free); }},
    {"freed_chunk_next_freed_by_delete",
     [] {
       release_next_to_a_written_freed_chunk([](std::size_t n) { return ::operator new[](n); },
                                             [](void* p) { ::operator delete[](p); });
     }},
    {"freed_chunk_next_freed_by_aligned_delete",
     [] {
       // An alignment the heap's chunks have anyway, so that the chunks lie
       // as with the others.
       release_next_to_a_written_freed_chunk(
           [](std::size_t n) { return ::operator new (n, std::align_val_t{16}); },
           [](void* p) { ::operator delete (p, std::align_val_t{16}); });
     }},
    {"stack_overflow_at_calls_optimised", overflow_stack_at_calls_optimised},
    {"write_past_the_limit_O0", write_past_the_limit_O0},
    {"write_past_the_limit_O2", write_past_the_limit_O2},
    {"write_past_the_limit_clash", write_past_the_limit_clash},
    {"write_given_size_past_the_limit_O0", write_given_size_past_the_limit_O0},
    {"write_given_size_past_the_limit_O2", write_given_size_past_the_limit_O2},
    {"write_past_the_limit_before_a_try_block_O0", write_past_the_limit_before_a_try_block_O0},
    {"write_past_the_limit_before_a_try_block_O2", write_past_the_limit_before_a_try_block_O2},
    {"write_past_the_limit_before_a_try_block_clash",
     write_past_the_limit_before_a_try_block_clash},
    {"write_past_the_limit_with_objects_before_a_try_block_O0",
     write_past_the_limit_with_objects_before_a_try_block_O0},
    {"write_past_the_limit_with_objects_before_a_try_block_O2",
     write_past_the_limit_with_objects_before_a_try_block_O2},
    {"write_past_the_limit_with_objects_before_a_try_block_clash",
     write_past_the_limit_with_objects_before_a_try_block_clash},
    {"overflow_building_inline_O0", overflow_building_inline_O0},
    {"overflow_building_inline_O2", overflow_building_inline_O2},
    {"overflow_building_inline_clash", overflow_building_inline_clash},
    {"write_past_the_limit_then_build_clash", write_past_the_limit_then_build_clash},
    {"store_past_the_limit_then_build_O0", store_past_the_limit_then_build_O0},
    {"store_past_the_limit_then_build_O2", store_past_the_limit_then_build_O2},
    {"write_past_the_limit_in_a_try_block_O0", write_past_the_limit_in_a_try_block_O0},
    {"write_past_the_limit_in_a_try_block_O2", write_past_the_limit_in_a_try_block_O2},
    {"overflow_storing_in_frames_O0", overflow_storing_in_frames_O0},
    {"overflow_storing_in_frames_O2", overflow_storing_in_frames_O2},
    {"overflow_storing_in_frames_clash", overflow_storing_in_frames_clash},
    FAULT_CASES(PROBE_FAULT)};

#undef PROBE_FAULT

const fault& fault_named(const char* name) {
  return fault_probe::fault_named(all_faults, name);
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
const fault* cleanup_fault = nullptr;

// A clean-up that provokes cleanup_fault.
class faulting_cleanup : public errors::cleanup_entry {
 public:
  void clean_up() override { cleanup_fault->provoke(); }
};

// The functions the first captured address of a fault lies in.
struct faulting_function {
  const char* fault;
  const void* function;
};

const faulting_function faulting_functions[] = {
    {"null_write", reinterpret_cast<const void*>(&write_at)},
    {"misaligned_load", reinterpret_cast<const void*>(&misaligned_load)},
#if defined(__x86_64__)
    {"int_divide_by_zero", reinterpret_cast<const void*>(&divide_by_zero)},
#endif
};

void tell_first_address(const char* name) {
  errors::exception_tracebacks = 1;
  const void* expected = nullptr;
  for (const auto& f : faulting_functions) {
    if (std::strcmp(f.fault, name) == 0) expected = f.function;
  }
  try {
    fault_named(name).provoke();
  } catch (const errors::error& e) {
    // The lookup takes its address for a return address and looks one byte
    // before it; a faulting instruction may be its function's first.
    void* first = static_cast<char*>(e.occurrence().tracebacks[0]) + 1;
    const bool inside =
        e.occurrence().traceback_count() > 0 && _Unwind_FindEnclosingFunction(first) == expected;
    std::puts(inside ? "first address in the faulting function" : "first address elsewhere");
  }
}

void catch_in_forked_child(const fault& f) {
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      f.provoke();
    } catch (const errors::error& e) {
      std::printf("child caught %s : %s\n", e.kind().full_name, e.what());
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) {
    std::printf("child status %d\n", WEXITSTATUS(status));
  } else {
    std::printf("child signal %d\n", WTERMSIG(status));
  }
}

void install_own_handler(bool with_siginfo);

// The lines of /proc/self/maps but the stack's and the heap's, whose ends
// move as they grow, with anonymous ranges of the same protection that meet
// made one (an emulator lists a range whose protection changed and came
// back as two).
std::string mappings_but_stack_and_heap() {
  struct range {
    unsigned long start, end;
    std::string rest;
  };
  std::vector<range> ranges;
  if (std::FILE* maps = std::fopen("/proc/self/maps", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
      unsigned long start = 0, end = 0;
      int rest_at = 0;
      if (std::strstr(line, "[stack]") != nullptr || std::strstr(line, "[heap]") != nullptr ||
          std::sscanf(line, "%lx-%lx %n", &start, &end, &rest_at) != 2) {
        continue;
      }
      const std::string rest = line + rest_at;
      const bool anonymous = rest.find(" 00:00 0 ") != std::string::npos;
      if (anonymous && !ranges.empty() && ranges.back().end == start &&
          ranges.back().rest == rest) {
        ranges.back().end = end;
      } else {
        ranges.push_back({start, end, rest});
      }
    }
    std::fclose(maps);
  }
  std::string kept;
  for (const range& r : ranges) {
    kept += std::to_string(r.start) + '-' + std::to_string(r.end) + ' ' + r.rest;
  }
  return kept;
}

// Whether the signal mask, and the actions of the fault signals and
// SIGTRAP, are `mask` and `actions`.
struct signal_state {
  sigset_t mask;
  struct sigaction actions[5];
};
constexpr int state_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

signal_state current_signal_state() {
  signal_state state{};
  ::pthread_sigmask(SIG_SETMASK, nullptr, &state.mask);
  for (int i = 0; i < 5; ++i) ::sigaction(state_signals[i], nullptr, &state.actions[i]);
  return state;
}

bool same_signal_state(const signal_state& a, const signal_state& b) {
  for (int signo = 1; signo < SIGRTMIN; ++signo) {
    if (sigismember(&a.mask, signo) != sigismember(&b.mask, signo)) return false;
  }
  for (int i = 0; i < 5; ++i) {
    if (a.actions[i].sa_sigaction != b.actions[i].sa_sigaction ||
        a.actions[i].sa_flags != b.actions[i].sa_flags) {
      return false;
    }
  }
  return true;
}

// Catches FAULT twice; after each, tells whether every object made was
// destroyed once, whether frame_mutex is free, whether the signal mask
// and actions are as before, and how many exceptions the C++ runtime still
// counts as uncaught (none, once the error is caught).
void count_objects(const fault& f) {
  const signal_state before = current_signal_state();
  for (int round = 0; round < 2; ++round) {
    objects_made = 0;
    objects_destroyed = 0;
    try {
      f.provoke();
    } catch (const errors::error& e) {
      const bool free = frame_mutex.try_lock();
      if (free) frame_mutex.unlock();
      std::printf("caught %s, %s, mutex %s, signals %s, %d uncaught\n", e.kind().full_name,
                  objects_made == objects_destroyed ? "each object destroyed once"
                                                    : "objects made and destroyed differ",
                  free ? "free" : "locked",
                  same_signal_state(before, current_signal_state()) ? "kept" : "changed",
                  std::uncaught_exceptions());
    }
  }
}

void overflow_rounds(const fault& f) {
  constexpr int rounds = 10;
  rlimit before{}, after{};
  ::getrlimit(RLIMIT_STACK, &before);
  const std::string mapped = mappings_but_stack_and_heap();
  int caught = 0;
  for (int round = 0; round < rounds; ++round) {
    try {
      f.provoke();
    } catch (const errors::error&) {
      ++caught;
    }
  }
  ::getrlimit(RLIMIT_STACK, &after);
  const bool limits_kept = before.rlim_cur == after.rlim_cur && before.rlim_max == after.rlim_max;
  std::printf("caught %d of %d, limits %s, mappings %s\n", caught, rounds,
              limits_kept ? "kept" : "changed",
              mappings_but_stack_and_heap() == mapped ? "kept" : "changed");
}

const fault* signal_handler_fault = nullptr;

void print_caught(const char* where, const errors::error& e) {
  std::printf("caught %s%s : %s\n", where, e.kind().full_name, e.what());
}

// A handler of the program's own for SIGUSR1 that catches the fault it
// provokes.
void faulting_signal_handler(int) {
  try {
    signal_handler_fault->provoke();
  } catch (const errors::error& e) {
    print_caught("in own handler ", e);
  }
}

void fault_in_own_signal_handler(const fault& caught, const fault& in_handler) {
  try {
    caught.provoke();
  } catch (const errors::error& e) {
    print_caught("", e);
  }
  signal_handler_fault = &in_handler;
  struct sigaction action {};
  action.sa_handler = &faulting_signal_handler;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGUSR1, &action, nullptr);
  ::raise(SIGUSR1);
  std::puts("done");
}

[[noreturn]] void wait_for_signals() {
  for (;;) ::pause();
}

void run(int argc, char** argv) {
  if (run_shared_mode(all_faults, argc, argv)) return;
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
  } else if (std::strcmp(mode, "first_address") == 0) {
    tell_first_address(argv[2]);
  } else if (std::strcmp(mode, "with_thread") == 0) {
    std::thread([] {}).join();
    // A hang becomes the end by SIGALRM.
    ::alarm(30);
    start_partial_line();
    fault_named(argv[2]).provoke();
  } else if (std::strcmp(mode, "fault_in_cleanup") == 0) {
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    start_partial_line();
    cleanup_fault = &fault_named(argv[2]);
    static faulting_cleanup faulting;
    errors::register_cleanup(faulting);
    errors::raise_exception(errors::data_error, "bad");
  } else if (std::strcmp(mode, "fault_in_exit_flush") == 0) {
    start_partial_line();
    test_support::leave_text_for_a_write_that_calls([] { write_at(0); });
    errors::raise_exception(errors::data_error, "bad");
  } else if (std::strcmp(mode, "in_forked_child") == 0) {
    catch_in_forked_child(fault_named(argv[2]));
  } else if (std::strcmp(mode, "in_own_signal_handler") == 0) {
    fault_in_own_signal_handler(fault_named(argv[2]), fault_named(argv[3]));
  } else if (std::strcmp(mode, "count_objects") == 0) {
    count_objects(fault_named(argv[2]));
  } else if (std::strcmp(mode, "overflow_rounds") == 0) {
    overflow_rounds(fault_named(argv[2]));
  } else if (std::strcmp(mode, "own_handler_then_removed") == 0) {
    install_own_handler(true);
    errors::remove_SEH_handler();
    fault_named(argv[2]).provoke();
  }
}

// Handlers of the program's own, in place before the fault handler, in the
// two forms a handler is installed with. Each says whether it got the
// arguments of its form: a signal it was installed for, and with SA_SIGINFO
// that signal's siginfo and a context.
[[noreturn]] void end_own_handler(bool right_arguments) {
  constexpr char text[] = "\nown handler\n";
  constexpr char wrong[] = "\nown handler, wrong arguments\n";
  if (right_arguments) {
    (void)!::write(STDOUT_FILENO, text, sizeof text - 1);
  } else {
    (void)!::write(STDOUT_FILENO, wrong, sizeof wrong - 1);
  }
  ::_exit(3);
}

bool is_own_signal(int signo) {
  return signo == SIGSEGV || signo == SIGFPE || signo == SIGBUS;
}

void own_handler(int signo, siginfo_t* info, void* context) {
  end_own_handler(is_own_signal(signo) && info != nullptr && info->si_signo == signo &&
                  context != nullptr);
}

void own_plain_handler(int signo) {
  end_own_handler(is_own_signal(signo));
}

// Installs own_handler, or own_plain_handler when not `with_siginfo`.
void install_own_handler(bool with_siginfo) {
  struct sigaction action {};
  if (with_siginfo) {
    action.sa_sigaction = &own_handler;
    action.sa_flags = SA_SIGINFO;
  } else {
    action.sa_handler = &own_plain_handler;
  }
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGSEGV, &action, nullptr);
  ::sigaction(SIGFPE, &action, nullptr);
  ::sigaction(SIGBUS, &action, nullptr);
}

// The program ignores the fault signals before the fault handler is
// installed. A hang becomes the end by SIGALRM.
void ignore_fault_signals() {
  for (const int signo : {SIGSEGV, SIGFPE, SIGBUS}) ::signal(signo, SIG_IGN);
  ::alarm(30);
}

// Runs the probe again, with the same arguments, without a stack size limit;
// returns false when the limit cannot be lifted.
bool run_again_with_unlimited_stack(char** argv) {
  rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
  if (::setrlimit(RLIMIT_STACK, &limit) != 0) return false;
  ::setenv("TM_PROBE_STACK_LIFTED", "1", 1);
  ::execv(argv[0], argv);
  return false;
}

// A short stack limit keeps a runaway recursion quick even where the limit is
// unlimited, unless `unlimited_stack` asked for none; no core files from the
// signals that end a probe.
void limit_resources(bool unlimited_stack) {
  rlimit limit{};
  ::getrlimit(RLIMIT_STACK, &limit);
  constexpr rlim_t small_stack = 2 << 20;
  if (!unlimited_stack && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > small_stack)) {
    limit.rlim_cur = small_stack;
    ::setrlimit(RLIMIT_STACK, &limit);
  }
  limit = {0, 0};
  ::setrlimit(RLIMIT_CORE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int prefix_refused = 77;
  char** const whole = argv;
  bool unlimited_stack = false;
  bool on_own_thread = false;
  rlim_t hard_above_soft = RLIM_INFINITY;
  for (; argc > 1; --argc, ++argv) {
    if (std::strcmp(argv[1], "own_handler") == 0) {
      install_own_handler(true);
    } else if (std::strcmp(argv[1], "own_plain_handler") == 0) {
      install_own_handler(false);
    } else if (std::strcmp(argv[1], "ignored") == 0) {
      ignore_fault_signals();
    } else if (std::strcmp(argv[1], "no_files") == 0) {
#if defined(SYS_open)
      const bool refused = test_support::refuse_system_calls({SYS_open, SYS_openat}, ENOENT);
#else  // 64-bit ARM opens with openat alone
      const bool refused = test_support::refuse_system_calls({SYS_openat}, ENOENT);
#endif
      if (!refused) return prefix_refused;
    } else if (std::strcmp(argv[1], "on_own_thread") == 0) {
      on_own_thread = true;
    } else if (std::strcmp(argv[1], "hard_limit_at_soft") == 0) {
      hard_above_soft = 0;
    } else if (std::strcmp(argv[1], "hard_limit_above_soft") == 0) {
      hard_above_soft = 256 * 1024;
    } else if (std::strcmp(argv[1], "unlimited_stack") == 0) {
      if (std::getenv("TM_PROBE_STACK_LIFTED") == nullptr &&
          !run_again_with_unlimited_stack(whole)) {
        return prefix_refused;
      }
      unlimited_stack = true;
    } else {
      break;
    }
  }
  limit_resources(unlimited_stack);
  if (hard_above_soft != RLIM_INFINITY) {
    rlimit limit{};
    ::getrlimit(RLIMIT_STACK, &limit);
    limit.rlim_max = limit.rlim_cur + hard_above_soft;
    if (::setrlimit(RLIMIT_STACK, &limit) != 0) return prefix_refused;
  }
  if (on_own_thread) {
    // The thread installs the handler, and its stack ends in the guard page
    // the C library puts below a thread's stack.
    int status = 0;
    std::thread([&] { status = run_probe(argc, argv, run); }).join();
    return status;
  }
  return run_probe(argc, argv, run);
}
