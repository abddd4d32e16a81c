// The compared cases: each library path beside the code a C++ user would
// write instead and beside the floor of plain unlocked stdio, run over the
// same data. The Google Benchmark harness and the instruction-count driver
// share this table.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace bench {

struct bench_case {
  std::string_view name;   // "<task>/<who>", e.g. "read_file/library"
  long (*pass)();          // one pass over the data; returns a checksum
  std::size_t (*bytes)();  // the bytes a pass reads or writes
};

// Every case, tasks in order, each task's library case first.
std::span<const bench_case> cases();

// The case named `name`, or nullptr.
const bench_case* find_case(std::string_view name);

}  // namespace bench
