// Runs one compared case once, for instruction counts: `run_case <name>`.
// The data is prepared first; only measured_pass is meant to be counted
// (valgrind --tool=callgrind --collect-atstart=no
// --toggle-collect='*measured_pass*').
#include <cstdio>

#include "bench/cases.h"

[[gnu::noinline]] long measured_pass(const bench::bench_case& c) {
  return c.pass();
}

int main(int argc, char** argv) {
  const bench::bench_case* c = argc == 2 ? bench::find_case(argv[1]) : nullptr;
  if (c == nullptr) {
    std::fprintf(stderr, "usage: run_case <case>; cases:\n");
    for (const bench::bench_case& each : bench::cases()) {
      std::fprintf(stderr, "  %.*s\n", static_cast<int>(each.name.size()), each.name.data());
    }
    return 2;
  }
  c->bytes();  // builds the data set outside the counted pass
  std::printf("%ld\n", measured_pass(*c));
  return 0;
}
