// Each library path beside the code a C++ user would write instead and the
// plain unlocked stdio floor, on the same data in the same run. Every case
// is one pass over 100,000 names and reports names/s, bytes/s and the calls
// of operator new per name.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_data.h"
#include "bench/cases.h"
#include "tests/support/allocation_counter.h"

namespace {

void run(benchmark::State& state, const bench::bench_case& c) {
  const double bytes = static_cast<double>(c.bytes());
  const long before = test_support::allocations();
  for (auto _ : state) benchmark::DoNotOptimize(c.pass());
  const double passes = static_cast<double>(state.iterations());
  const double allocations = static_cast<double>(test_support::allocations() - before);
  state.counters["names/s"] =
      benchmark::Counter(passes * bench::name_count, benchmark::Counter::kIsRate);
  state.counters["bytes/s"] =
      benchmark::Counter(passes * bytes, benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
  state.counters["allocs/name"] = benchmark::Counter(allocations / (passes * bench::name_count));
}

// The library and the code written instead must compute the same thing.
bool same_results() {
  bool same = true;
  const auto result = [](const char* name) { return bench::find_case(name)->pass(); };
  const auto check = [&](const char* a, const char* b) {
    if (result(a) == result(b)) return;
    std::fprintf(stderr, "%s and %s disagree\n", a, b);
    same = false;
  };
  check("read_file/library", "read_file/iostream");
  check("read_pipe/library", "read_pipe/iostream");
  check("read_string/library", "read_string/istringstream");
  check("read_string_views/library", "read_string_views/string_view");
  check("read_vocabulary/library", "read_vocabulary/iostream");
  check("write/library", "write/ofstream");
  check("write_bounded/library", "write_bounded/ofstream");
  check("convert/library", "convert/unordered_map");
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  if (!same_results()) return 1;
  for (const bench::bench_case& c : bench::cases()) {
    benchmark::RegisterBenchmark(std::string(c.name).c_str(), [&c](benchmark::State& state) {
      run(state, c);
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
