// A library interposed on the C stream library for testmarlow's fault tests:
// its fgetc, flockfile, getc_unlocked and __uflow provoke, at the first of
// them (the program's first read: a name is read from the stream's buffer,
// which getc_unlocked, or __uflow where that call is inline, fills, under the
// stream's lock when the process has threads; a character alone through
// fgetc), the fault that the TM_FAULT_IN_READ environment variable names,
// and otherwise do as the real calls do. Built as code from elsewhere: without the program's
// options, with its own unwind tables only.
#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/faulting_flush.h"

namespace {

volatile int stop_depth = -1;

int recurse(int depth) {
  volatile std::uint64_t frame[16];
  frame[0] = static_cast<std::uint64_t>(depth);
  if (depth == stop_depth) return 0;
  return recurse(depth + 1) + static_cast<int>(frame[0]);
}

// A 4-byte store at address 0.
void write_null() {
#if defined(__aarch64__)
  asm volatile("str %w0, [%1]" : : "r"(1), "r"(std::uintptr_t{0}) : "memory");
#else
  asm volatile("movl $1, 0" ::: "memory");
#endif
}

void provoke(const char* fault) {
  if (std::strcmp(fault, "divide") == 0) {
#if defined(__x86_64__)
    std::int64_t dividend = 1, divisor = 0;
    asm volatile("cqto\n\tidivq %[divisor]"
                 : "+a"(dividend)
                 : [divisor] "r"(divisor)
                 : "rdx", "cc");
#endif
  } else if (std::strcmp(fault, "misaligned") == 0) {
#if defined(__aarch64__)
    // An exclusive load must be aligned, whatever the system's settings.
    alignas(16) static char buffer[16];
    std::uint32_t value = 0;
    asm volatile("ldxr %w0, [%1]\n\tclrex" : "=&r"(value) : "r"(buffer + 1) : "memory");
#endif
  } else if (std::strcmp(fault, "null_write") == 0) {
    write_null();
  } else if (std::strcmp(fault, "write_fault_at_exit") == 0) {
    test_support::leave_text_for_a_write_that_calls(write_null);  // the exit's flush faults
  } else if (std::strcmp(fault, "stack_overflow") == 0) {
    // A short limit keeps the recursion quick where the limit is unlimited.
    rlimit limit{};
    ::getrlimit(RLIMIT_STACK, &limit);
    limit.rlim_cur = 2 << 20;
    ::setrlimit(RLIMIT_STACK, &limit);
    recurse(0);
  }
}

// The first read call of the program provokes the fault.
void at_read() {
  static bool first = true;
  if (first) {
    first = false;
    if (const char* fault = std::getenv("TM_FAULT_IN_READ")) provoke(fault);
  }
}

}  // namespace

extern "C" int fgetc(std::FILE* stream) {
  using fgetc_fn = int (*)(std::FILE*);
  static const auto real = reinterpret_cast<fgetc_fn>(::dlsym(RTLD_NEXT, "fgetc"));
  at_read();
  return real(stream);
}

extern "C" void flockfile(std::FILE* stream) {
  using flockfile_fn = void (*)(std::FILE*);
  static const auto real = reinterpret_cast<flockfile_fn>(::dlsym(RTLD_NEXT, "flockfile"));
  at_read();
  real(stream);
}

// The stream library's refill of an empty read buffer, which its unlocked
// character calls make.
extern "C" int __uflow(std::FILE* stream) {
  using uflow_fn = int (*)(std::FILE*);
  static const auto real = reinterpret_cast<uflow_fn>(::dlsym(RTLD_NEXT, "__uflow"));
  at_read();
  return real(stream);
}

extern "C" int getc_unlocked(std::FILE* stream) {
  using getc_fn = int (*)(std::FILE*);
  static const auto real = reinterpret_cast<getc_fn>(::dlsym(RTLD_NEXT, "getc_unlocked"));
  at_read();
  return real(stream);
}
