// A library interposed on the C stream library for testmarlow's fault tests:
// its fgetc provokes, at the program's first read, the fault that the
// TM_FAULT_IN_READ environment variable names, and otherwise reads as the
// real fgetc does. Built as code from elsewhere: without the program's
// options, with its own unwind tables only.
#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile int stop_depth = -1;

int recurse(int depth) {
  volatile std::uint64_t frame[16];
  frame[0] = static_cast<std::uint64_t>(depth);
  if (depth == stop_depth) return 0;
  return recurse(depth + 1) + static_cast<int>(frame[0]);
}

void provoke(const char* fault) {
  if (std::strcmp(fault, "divide") == 0) {
    std::int64_t dividend = 1, divisor = 0;
    asm volatile("cqto\n\tidivq %[divisor]"
                 : "+a"(dividend)
                 : [divisor] "r"(divisor)
                 : "rdx", "cc");
  } else if (std::strcmp(fault, "null_write") == 0) {
    asm volatile("movl $1, 0" ::: "memory");
  } else if (std::strcmp(fault, "stack_overflow") == 0) {
    // A short limit keeps the recursion quick where the limit is unlimited.
    rlimit limit{};
    ::getrlimit(RLIMIT_STACK, &limit);
    limit.rlim_cur = 2 << 20;
    ::setrlimit(RLIMIT_STACK, &limit);
    recurse(0);
  }
}

}  // namespace

extern "C" int fgetc(std::FILE* stream) {
  static bool first = true;
  using fgetc_fn = int (*)(std::FILE*);
  static const auto real = reinterpret_cast<fgetc_fn>(::dlsym(RTLD_NEXT, "fgetc"));
  if (first) {
    first = false;
    if (const char* fault = std::getenv("TM_FAULT_IN_READ")) provoke(fault);
  }
  return real(stream);
}
