// The clean-up list and the once-only shutdown.
#include "errors/finalization.h"

#ifndef _WIN32
#include <pthread.h>
#endif

#include <atomic>
#include <mutex>
#include <new>
#include <thread>

#include "errors/errors.h"
#include "errors/internal/messages.h"
#include "errors/location.h"

namespace errors {
namespace {

// A fixed list: the program registers a handful of entries at start-up.
constexpr int max_entries = 16;

struct cleanup_list {
  cleanup_entry* entries[max_entries] = {};
  int count = 0;
  bool finalized = false;  // under shutting_down()
};

constinit cleanup_list the_list;

// Held by the thread that runs the clean-ups, for as long as they run: a
// caller on another thread waits on it for them to end. Made on first use:
// the platform's mutex is not a constant everywhere.
std::mutex& shutting_down() {
  static std::mutex mutex;
  return mutex;
}
// That thread, while it runs them: a clean-up that ends the run on it calls
// prog_final again, which returns at once.
std::atomic<std::thread::id> runner;

#ifndef _WIN32
// In a forked child, whose only thread is the one that forked: a thread of
// the parent that was running the clean-ups is not there to let the mutex
// go, so the child gets a mutex of its own, free. The flag stays as the
// parent had it: a shutdown under way there is not run again here.
void free_in_child() {
  std::mutex& mutex = shutting_down();
  new (&mutex) std::mutex;
  runner.store(std::thread::id(), std::memory_order_relaxed);
}

// Registers free_in_child, once.
void watch_forks() {
  static const int registered = pthread_atfork(nullptr, nullptr, free_in_child);
  static_cast<void>(registered);
}
#else
void watch_forks() {}
#endif

// The clean-ups newest first; the first failure is raised once all ran.
void run_cleanups() {
  bool failed = false;
  raised_error failure;
  for (int i = the_list.count - 1; i >= 0; --i) {
    try {
      the_list.entries[i]->clean_up();
    } catch (const error& x) {
      if (!failed) failure = x.occurrence();
      failed = true;
    }
  }
  if (!failed) return;
  errors_internal::raise_finalization_failure(failure);
}

}  // namespace

void init_cleanup_list() {
  watch_forks();
  const std::lock_guard<std::mutex> lock(shutting_down());
  the_list = cleanup_list{};
}

void register_cleanup(cleanup_entry& entry) {
  if (the_list.count == max_entries) {
    raise_check_at(check::program_explicit_raise, {"s-finmas", 94});
  }
  the_list.entries[the_list.count++] = &entry;
}

void prog_final() {
  if (runner.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
  const std::lock_guard<std::mutex> lock(shutting_down());
  if (the_list.finalized) return;
  the_list.finalized = true;
  runner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  struct run_ended {
    ~run_ended() { runner.store(std::thread::id(), std::memory_order_relaxed); }
  } const at_end;
  run_cleanups();
}

}  // namespace errors
