// Tests of call-stack capture: with exception_tracebacks on, a raise records
// the code addresses of the active calls, innermost first, from the code that
// raised, without the raising machinery's frames.
#include <gtest/gtest.h>
#include <unwind.h>

#include <string>

#include "errors/errors.h"
#include "errors/kind_registry.h"
#include "errors/location.h"
#include "errors/report.h"

namespace {

using namespace errors;

// Turns call-stack capture on for one test.
class capture_on {
 public:
  capture_on() { exception_tracebacks = 1; }
  ~capture_on() { exception_tracebacks = 0; }
  capture_on(const capture_on&) = delete;
  capture_on& operator=(const capture_on&) = delete;
};

[[gnu::noinline]] void raise_here() {
  raise_exception(data_error, "a-tienio:59");
}

[[gnu::noinline]] void check_here() {
  rcheck_04("u", 1);
}

// Calls `inner` and does something after it, so that the call is no tail call.
[[gnu::noinline]] void call(void (*inner)()) {
  inner();
  asm volatile("" ::: "memory");
}

// Called through a pointer the compiler cannot follow, so that it cannot
// tell that the deepest call never returns and warn of endless recursion.
void (*volatile deepest)() = raise_here;

[[gnu::noinline]] void recurse(int depth) {
  if (depth == 0) {
    deepest();
    return;
  }
  recurse(depth - 1);
  asm volatile("" ::: "memory");
}

raised_error caught(void (*statement)()) {
  try {
    statement();
  } catch (const raised_exception& e) {
    return e.occurrence();
  }
  return {};
}

const void* function_of(void* address) {
  return _Unwind_FindEnclosingFunction(address);
}

TEST(call_stack, starts_in_the_function_that_raised) {
  capture_on on;
  struct {
    const char* what;
    void (*raiser)();
  } cases[] = {{"raise_exception", raise_here}, {"a check raiser", check_here}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    static void (*raiser)() = nullptr;
    raiser = c.raiser;
    const raised_error e = caught([] { call(raiser); });
    ASSERT_GE(e.num_tracebacks, 3);
    EXPECT_EQ(function_of(e.tracebacks[0]), reinterpret_cast<const void*>(c.raiser));
    EXPECT_EQ(function_of(e.tracebacks[1]), reinterpret_cast<const void*>(&call));
  }
}

TEST(call_stack, keeps_at_most_fifty_addresses) {
  capture_on on;
  const raised_error e = caught([] { recurse(60); });
  ASSERT_EQ(e.num_tracebacks, max_tracebacks);
  EXPECT_EQ(function_of(e.tracebacks[0]), reinterpret_cast<const void*>(&raise_here));
  for (int i = 1; i < max_tracebacks; ++i) {
    EXPECT_EQ(function_of(e.tracebacks[i]), reinterpret_cast<const void*>(&recurse)) << i;
  }
}

TEST(call_stack, is_not_captured_when_the_setting_is_off) {
  EXPECT_EQ(caught([] { call(raise_here); }).num_tracebacks, 0);
}

// The report's third form lists the captured addresses in hexadecimal.
TEST(call_stack, gives_the_reports_third_form) {
  capture_on on;
  const raised_error e = caught([] { call(raise_here); });
  std::string addresses;
  for (int i = 0; i < e.num_tracebacks; ++i) {
    char text[24];
    std::snprintf(text, sizeof text, i == 0 ? "0x%jx" : " 0x%jx",
                  static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(e.tracebacks[i])));
    addresses += text;
  }
  char report[information_capacity + 64];
  const int length = format_report(e, report, sizeof report);
  EXPECT_EQ(std::string(report, static_cast<std::size_t>(length)),
            "\nExecution terminated by unhandled exception\nException name: "
            "BASIS.IO_EXCEPTIONS.DATA_ERROR\nMessage: a-tienio:59\n"
            "Call stack traceback locations:\n" +
                addresses + "\n");
}

}  // namespace
