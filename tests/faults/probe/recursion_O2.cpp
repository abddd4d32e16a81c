// The recursion of recursion.h, built with optimisation, and the faults
// that need an optimised caller.
#include <cstdint>
#include <cstdio>

#include "errors/errors.h"
#include "tests/faults/probe/faults_linux.h"
#include "tests/faults/probe/recursion.h"

namespace fault_probe {

void overflow_stack_with_objects_optimised() {
  recurse_with_objects(0);
}

void overflow_stack_at_calls_optimised() {
  recurse_at_calls(0);
}

namespace {

// Where the held values come from: read at run time, each on its own, so
// that six values are held, not made again from constants or from each
// other; and where they go after the call.
volatile std::uint64_t held_seeds[6] = {0x1111111111111111, 0x2222222222222222, 0x3333333333333333,
                                        0x4444444444444444, 0x5555555555555555, 0x6666666666666666};
volatile std::uint64_t held_sink[6];

// The six values of a frame at `depth`, and whether six values are those.
// Inline, with the values passed one by one, so that they stay in registers:
// nothing takes their address.
#define HELD_VALUES(depth)                                                      \
  const std::uint64_t a = held_seeds[0] + (depth), b = held_seeds[1] + (depth), \
                      c = held_seeds[2] + (depth), d = held_seeds[3] + (depth), \
                      e = held_seeds[4] + (depth), f = held_seeds[5] + (depth)
[[gnu::always_inline]] inline bool are_values_of(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                                 std::uint64_t d, std::uint64_t e, std::uint64_t f,
                                                 std::uint64_t depth) {
  return a == held_seeds[0] + depth && b == held_seeds[1] + depth && c == held_seeds[2] + depth &&
         d == held_seeds[3] + depth && e == held_seeds[4] + depth && f == held_seeds[5] + depth;
}
[[gnu::always_inline]] inline void sink_values(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                               std::uint64_t d, std::uint64_t e, std::uint64_t f) {
  held_sink[0] = a;
  held_sink[1] = b;
  held_sink[2] = c;
  held_sink[3] = d;
  held_sink[4] = e;
  held_sink[5] = f;
}

volatile bool held_values_lost = false;

struct counted_object {
  explicit counted_object(volatile int& destroyed) : destroyed_(destroyed) {}
  counted_object(const counted_object&) = delete;
  counted_object& operator=(const counted_object&) = delete;
  ~counted_object() { destroyed_ = destroyed_ + 1; }
  volatile int& destroyed_;
};

int recurse_holding_values(int depth);
int (*volatile recurse_holding_values_next)(int) = &recurse_holding_values;
volatile int holding_stop = -1;

// The values live across the call, so that they stay in the registers a
// call preserves, and the handler reads them from there.
int recurse_holding_values(int depth) {
  // Read again by the handler from the frame, not from a register.
  volatile std::uint64_t kept_depth = static_cast<std::uint64_t>(depth);
  HELD_VALUES(static_cast<std::uint64_t>(depth));
  int below = 0;
  try {
    if (depth != holding_stop) below = recurse_holding_values_next(depth + 1);
  } catch (const errors::error&) {
    if (!are_values_of(a, b, c, d, e, f, kept_depth)) held_values_lost = true;
    throw;
  }
  sink_values(a, b, c, d, e, f);
  return below + 1;
}

}  // namespace

void call_holding_values(void (*provoke)()) {
  void (*volatile target)() = provoke;
  volatile int destroyed = 0;
  HELD_VALUES(0);
  try {
    const counted_object object(destroyed);
    target();
  } catch (const errors::error&) {
    if (!are_values_of(a, b, c, d, e, f, 0)) std::fputs("held values lost ", stdout);
    if (destroyed != 1) std::fputs("object not destroyed ", stdout);
    throw;
  }
  sink_values(a, b, c, d, e, f);
}

void overflow_stack_holding_values() {
  held_values_lost = false;
  try {
    recurse_holding_values(0);
  } catch (const errors::error&) {
    if (held_values_lost) std::fputs("held values lost ", stdout);
    throw;
  }
}

#undef HELD_VALUES

}  // namespace fault_probe
