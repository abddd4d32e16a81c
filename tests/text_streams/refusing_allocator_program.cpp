// A program whose allocator refuses on cue. Every allocation of its start-up
// is refused, the C++ runtime's emergency reserve for exceptions among them,
// so that a raise that then finds no memory ends in std::terminate before
// any catch clause runs. Its main then allows allocations, and every one
// from the N-th on (N its first argument) is refused while a temporary file
// is created; "made" goes to standard error when the create succeeds, and
// the file is closed. The create runs in the body, or, with the second
// argument "worker", on a second thread while the main thread runs the
// shutdown. A run that hangs is ended by SIGALRM after 10 s.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "errors/finalization.h"
#include "text_streams/main_frame.h"
#include "text_streams/named_files.h"
#include "text_streams/text_io.h"

namespace {

// Allocations still allowed; negative: no limit.
constinit std::atomic<long> allowed{0};

}  // namespace

// Under a sanitizer, which owns the allocator, nothing is refused.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

bool refused() {
  long left = allowed.load();
  while (left >= 0) {
    if (left == 0) return true;
    if (allowed.compare_exchange_weak(left, left - 1)) return false;
  }
  return false;
}

}  // namespace

// The C library's own allocator, under the names it also exports.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) {
  if (refused()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  if (refused()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  if (refused()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  if (refused()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  *block = memalign(alignment, size);
  return *block == nullptr ? ENOMEM : 0;
}
void free(void* block) {
  __libc_free(block);
}
}  // extern "C"
#endif

// Creates a temporary file with every allocation refused from the
// `refused_from`-th on, then closes it.
void create_refused_from(long refused_from) {
  text_streams::file_type file = nullptr;
  allowed = refused_from - 1;
  text_streams::create(file, text_streams::file_mode::out_file, "");
  allowed = -1;
  std::fputs("made\n", stderr);
  text_streams::close(file);
}

// The shutdown's first clean-up, in the worker mode: lets the worker go and
// gives it the time to run out, then lets the shutdown go on to the files.
struct worker_start : errors::cleanup_entry {
  std::atomic<bool> go = false;
  void clean_up() override {
    go = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
};

int main(int argc, char** argv) {
  ::alarm(10);
  const bool on_worker = argc > 2 && std::string_view(argv[2]) == "worker";
  const long refused_from = argc > 1 ? std::atol(argv[1]) : 1;
  allowed = -1;
  static worker_start start;
  return text_streams::run_main([&] {
    if (!on_worker) {
      create_refused_from(refused_from);
      return 0;
    }
    errors::register_cleanup(start);
    std::thread([&] {
      while (!start.go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      create_refused_from(refused_from);
    }).detach();
    return 0;
  });
}
