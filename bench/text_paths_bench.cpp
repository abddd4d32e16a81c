// The text paths under load: reading a name from a file, writing a name,
// writing a string. Each benchmark also reports `allocations`, the calls of
// operator new per operation, which the reading and writing paths keep at 0.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "marlow/marlow.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/byte_files.h"
#include "text_streams/owned_file.h"
#include "text_streams/stream_files.h"
#include "text_streams/text_io.h"

namespace {

namespace ts = text_streams;

constexpr int word_count = 1 << 16;

// A text file that owns `stream`; closed, with its stream, at the end.
ts::owned_file open_bench_file(std::FILE* stream, ts::file_mode mode, bool regular) {
  return ts::owned_file(ts::open_stream(stream, mode, regular));
}

// Calls of operator new per iteration, from `before` on.
void report_allocations(benchmark::State& state, long before) {
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(test_support::allocations() - before),
                         benchmark::Counter::kAvgIterations);
}

void read_name_from_file(benchmark::State& state) {
  std::string words;
  for (int i = 0; i < word_count; ++i) words += "  queen\n";
  std::FILE* stream = test_support::stream_holding(words, test_support::byte_source::regular_file);
  ts::owned_file file = open_bench_file(stream, ts::file_mode::in_file, true);
  int left = word_count;
  const long before = test_support::allocations();
  for (auto _ : state) {
    if (left-- == 0) {
      // Back to the first word; the file's counters go on growing.
      std::rewind(stream);
      left = word_count - 1;
    }
    benchmark::DoNotOptimize(marlow::rank_io.get(file.get()));
  }
  report_allocations(state, before);
  state.SetBytesProcessed(state.iterations() * 8);
}
BENCHMARK(read_name_from_file);

void write_name(benchmark::State& state) {
  ts::owned_file file =
      open_bench_file(std::fopen("/dev/null", "w"), ts::file_mode::out_file, false);
  const long before = test_support::allocations();
  for (auto _ : state) {
    marlow::suit_io.put(file.get(), marlow::mysuit::diamonds, 10, marlow::type_set::lower_case);
    file.get()->col = 1;  // keep the column from growing without end
  }
  report_allocations(state, before);
}
BENCHMARK(write_name);

void put_string(benchmark::State& state) {
  ts::owned_file file =
      open_bench_file(std::fopen("/dev/null", "w"), ts::file_mode::out_file, false);
  const std::string_view text = "HEARTS";
  const long before = test_support::allocations();
  for (auto _ : state) {
    ts::put(file.get(), text);
    file.get()->col = 1;
  }
  report_allocations(state, before);
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(put_string);

}  // namespace

BENCHMARK_MAIN();
