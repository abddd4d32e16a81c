// Tests of the placement of a stack overflow on its rule's own terms: the
// listings the exception table gives, and the pc and stack pointer of each
// trap of the stepping. The rule runs here without a fault, the unwinder
// or the processor, so its cases that only clang++-built code reaches run
// whatever the compiler.
#include "faults/linux/placement.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "faults/linux/exception_table.h"
#include "faults/linux/stepping.h"
#include "tests/faults/table_bytes.h"

namespace {

using faults_internal::call_site_listing;
using faults_internal::next_instruction;
using faults_internal::step_kind;
using faults_internal::stepped_frames;

constexpr std::uintptr_t function_start = 0x401000;

call_site_listing listed(std::uint64_t landing_pad, std::uint64_t action,
                         bool catches_by_type_alone = true) {
  call_site_listing l;
  l.function = function_start;
  l.has_table = true;
  l.listed = true;
  l.landing_pad = landing_pad == 0 ? 0 : function_start + landing_pad;
  l.landing_pad_entry = l.landing_pad;
  l.action = action;
  l.catches_by_type_alone = action == 0 || catches_by_type_alone;
  return l;
}

// An overflow at an access the table lists, other than a call: raised
// there when its listing has clean-ups, or when the next call's try block
// has a catch clause the error could not pass; stepped on otherwise, and
// always at an access of the frame itself, whose listing leaves out the
// objects built inline after it.
TEST(placement, raises_at_a_listed_access_only_where_its_listing_is_exact) {
  const call_site_listing no_call{};
  struct {
    const char* what;
    call_site_listing access;
    bool frame_access;
    call_site_listing next_call;
    bool exact;
  } cases[] = {
      {"an access through a pointer, with clean-ups", listed(0x80, 0), false, no_call, true},
      {"a store into the frame, with clean-ups", listed(0x80, 0), true, no_call, false},
      {"a store into the frame, before a catch-all", listed(0, 0), true, listed(0x90, 1, false),
       false},
      {"no clean-ups, no call after it", listed(0, 0), false, no_call, false},
      {"no clean-ups, before a call with clean-ups", listed(0, 0), false, listed(0x90, 0), false},
      {"no clean-ups, before a try block whose clauses name types", listed(0, 0), false,
       listed(0x90, 1), false},
      {"no clean-ups, before a try block with a catch-all", listed(0, 0), false,
       listed(0x90, 1, false), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(faults_internal::listed_access_is_exact(c.access, c.frame_access,
                                                      [&] { return c.next_call; }),
              c.exact);
  }
}

// A call that no table lists is run through until it returns to its
// return address with the stack pointer it had at the call: a recursive
// call of the same code below it returns to that address too, deeper, and
// is not the frame's.
TEST(stepping, runs_a_call_through_to_its_own_return_not_a_deeper_one) {
  constexpr std::uintptr_t call = 0x401020, returns_to = 0x401025, sp = 0x7FFF0100;
  stepped_frames frames;
  frames.origin = 0x401010;
  ASSERT_TRUE(frames.in_searched_frame(call, sp));
  frames.about_to_run({step_kind::call, reinterpret_cast<const void*>(returns_to)}, sp);
  struct {
    const char* what;
    std::uintptr_t pc, sp;
    bool in_frame;
  } traps[] = {
      {"the callee's first instruction", 0x402000, sp - 8, false},
      {"the same call, one level deeper", call, sp - 0x60, false},
      {"the deeper call's return", returns_to, sp - 0x60, false},
      {"the callee's return", 0x402040, sp - 8, false},
      {"the call's own return", returns_to, sp, true},
      {"the instruction after it", returns_to + 3, sp, true},
  };
  for (const auto& t : traps) {
    SCOPED_TRACE(t.what);
    EXPECT_EQ(frames.in_searched_frame(t.pc, t.sp), t.in_frame);
  }
  EXPECT_EQ(frames.origin, 0x401010u) << "running a call through leaves the frame where it is";
}

// After a return, the overflow stands at the call in the caller, inside
// that call's entry of the exception table: a call that ends its entry
// returns to where the next entry starts, whose try blocks are not the
// call's.
TEST(stepping, after_a_return_stands_at_the_call_in_its_own_entry) {
  // Entries: a call at 0x1B ending the first (clean-ups at 0x40), then a
  // try block with a catch clause (at 0x50) from 0x20, where it returns.
  test_support::table_bytes sites;
  sites.uleb(0x10).uleb(0x10).uleb(0x40).uleb(0);
  sites.uleb(0x20).uleb(0x08).uleb(0x50).uleb(1);
  test_support::table_bytes table;
  table.u8(0xFF).u8(0xFF).u8(0x01).uleb(sites.size()).append(sites).sleb(1).sleb(0);
  const test_support::guarded_table bytes(table);
  faults_internal::exception_table parts;
  ASSERT_TRUE(faults_internal::read_exception_table(bytes.begin(), bytes.end(), parts));

  constexpr std::uintptr_t returns_to = function_start + 0x20, sp = 0x7FFF0100;
  stepped_frames frames;
  frames.origin = 0x402010;  // the fault, in the callee
  ASSERT_TRUE(frames.in_searched_frame(0x402030, sp - 0x20));
  EXPECT_FALSE(frames.entered_caller(0x402030));
  frames.about_to_run({step_kind::ret, nullptr}, sp - 0x20);
  ASSERT_TRUE(frames.in_searched_frame(returns_to, sp));
  EXPECT_TRUE(frames.entered_caller(returns_to));
  EXPECT_FALSE(frames.entered_caller(returns_to + 4)) << "one return enters one caller";

  faults_internal::site_lookup found;
  ASSERT_TRUE(faults_internal::look_up_site(parts, function_start, frames.origin, found));
  ASSERT_TRUE(found.listed);
  EXPECT_EQ(found.holding.start, 0x10u);
  EXPECT_EQ(found.holding.landing_pad, 0x40u);
  EXPECT_EQ(found.holding.action, 0u);
}

}  // namespace
