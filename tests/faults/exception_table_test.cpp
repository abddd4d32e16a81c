// Tests of the exception-table reader on hand-written tables: where an
// instruction lies among the call sites, and whether an action chain's
// catch clauses all name a type.
#include "faults/linux/exception_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/faults/table_bytes.h"

namespace {

using faults_internal::catches_by_type_alone;
using faults_internal::exception_table;
using faults_internal::look_up_site;
using faults_internal::read_exception_table;
using faults_internal::site_entry;
using faults_internal::site_lookup;
using test_support::guarded_table;
using test_support::table_bytes;

constexpr unsigned char omit = 0xFF;
constexpr std::uintptr_t function_start = 0x401000;

// A call-site table of `encoding` (uleb128 as g++ and clang++ write it
// today, udata4 as older clang++ did).
table_bytes call_sites(unsigned char encoding, const std::vector<site_entry>& entries) {
  table_bytes sites;
  for (const site_entry& e : entries) {
    for (const std::uint64_t field : {e.start, e.size, e.landing_pad}) {
      if (encoding == 0x01) {
        sites.uleb(field);
      } else {
        sites.u32(field);
      }
    }
    sites.uleb(e.action);
  }
  return sites;
}

std::size_t type_size(unsigned char encoding) {
  return (encoding & 0x0F) == 0x00 || (encoding & 0x0F) == 0x0C ? 8 : 4;
}

// An exception table: landing pads from the function's start, then the
// type table's encoding and end, the call sites, the action records and
// the type table, whose entry N lies N entries before its end.
table_bytes exception_table_bytes(unsigned char site_encoding, const table_bytes& sites,
                                  const table_bytes& actions = {},
                                  unsigned char type_encoding = omit,
                                  const std::vector<std::uint64_t>& types = {}) {
  table_bytes after_types_offset;
  after_types_offset.u8(site_encoding).uleb(sites.size()).append(sites).append(actions);
  for (std::size_t n = types.size(); n > 0; --n) {
    if (type_size(type_encoding) == 8) {
      after_types_offset.u64(types[n - 1]);
    } else {
      after_types_offset.u32(types[n - 1]);
    }
  }
  table_bytes table;
  table.u8(omit).u8(type_encoding);
  if (type_encoding != omit) table.uleb(after_types_offset.size());
  return table.append(after_types_offset);
}

// Three entries: clean-ups; a call listed with no landing pad; a catch.
const std::vector<site_entry> three_entries = {
    {0x10, 0x08, 0x40, 0}, {0x20, 0x04, 0x00, 0}, {0x30, 0x06, 0x50, 1}};
constexpr std::uint64_t none = ~std::uint64_t{0};

// An instruction the table lists, by the entry that holds it; or one it does
// not, by the entry before it and where the entry after it starts.
struct lookup_case {
  std::uint64_t offset;  // of the instruction, from the function's start
  bool listed;
  int holding;   // index in three_entries, or -1
  int previous;  // of one not listed
  std::uint64_t next_start;
};

const lookup_case lookup_cases[] = {
    {0x05, false, -1, -1, 0x10},  // before the first entry
    {0x10, true, 0, -1, none},   {0x17, true, 0, -1, none},
    {0x18, false, -1, 0, 0x20},  // between two entries: the next one's start, not its end
    {0x1C, false, -1, 0, 0x20},  {0x22, true, 1, -1, none},  // a call site with no landing pad
    {0x24, false, -1, 1, 0x30},  {0x35, true, 2, -1, none},
    {0x36, false, -1, 2, none},  // after the last entry
};

void expect_entry(const site_entry& found, int index) {
  const site_entry& e = three_entries[static_cast<std::size_t>(index)];
  EXPECT_EQ(found.start, e.start);
  EXPECT_EQ(found.size, e.size);
  EXPECT_EQ(found.landing_pad, e.landing_pad);
  EXPECT_EQ(found.action, e.action);
}

TEST(exception_table, places_an_instruction_among_the_call_sites) {
  for (const unsigned char encoding : {0x01, 0x03}) {
    const table_bytes table = exception_table_bytes(encoding, call_sites(encoding, three_entries));
    const guarded_table bytes(table);
    exception_table parts;
    ASSERT_TRUE(read_exception_table(bytes.begin(), bytes.end(), parts));
    EXPECT_TRUE(parts.landing_pads_from_function);
    for (const lookup_case& c : lookup_cases) {
      SCOPED_TRACE(::testing::Message()
                   << "encoding " << int{encoding} << ", offset 0x" << std::hex << c.offset);
      site_lookup found;
      ASSERT_TRUE(look_up_site(parts, function_start, function_start + c.offset, found));
      ASSERT_EQ(found.listed, c.listed);
      if (c.listed) {
        expect_entry(found.holding, c.holding);
        continue;
      }
      EXPECT_EQ(found.has_previous, c.previous >= 0);
      if (c.previous >= 0) expect_entry(found.previous, c.previous);
      EXPECT_EQ(found.next_start, c.next_start);
    }
  }
}

TEST(exception_table, reads_a_landing_pad_base_of_its_own) {
  // The landing pads' base in absptr, before the type table's encoding.
  table_bytes table;
  table.u8(0x00).u64(0x402000).u8(omit).u8(0x01);
  const table_bytes sites = call_sites(0x01, three_entries);
  table.uleb(sites.size()).append(sites);
  const guarded_table bytes(table);
  exception_table parts;
  ASSERT_TRUE(read_exception_table(bytes.begin(), bytes.end(), parts));
  EXPECT_FALSE(parts.landing_pads_from_function);
  site_lookup found;
  ASSERT_TRUE(look_up_site(parts, function_start, function_start + 0x31, found));
  ASSERT_TRUE(found.listed);
  expect_entry(found.holding, 2);
}

// Action records, each a type filter and the offset of the next record from
// that field (0 ends the chain): filter N > 0 catches the type of entry N, 0
// runs clean-ups, N < 0 is the filter of a function's throw list. Types 1
// and 3 name a type; type 2 is null: catch (...).
table_bytes action_records() {
  table_bytes actions;
  actions.sleb(1).sleb(0);    // 1: catch (T1)
  actions.sleb(2).sleb(0);    // 3: catch (...)
  actions.sleb(-1).sleb(0);   // 5: a throw list
  actions.sleb(1).sleb(-3);   // 7: catch (T1), then the throw list at 5
  actions.sleb(0).sleb(-9);   // 9: clean-ups, then catch (T1) at 1
  actions.sleb(3).sleb(-9);   // 11: catch (T3), then catch (...) at 3
  actions.sleb(3).sleb(-13);  // 13: catch (T3), then catch (T1) at 1
  return actions;
}

struct action_case {
  const char* what;
  std::uint64_t action;  // 1 + the record's offset
  bool by_type_alone;
};

const action_case action_cases[] = {
    {"catch (T)", 1, true},
    {"catch (...)", 3, false},
    {"a throw list", 5, false},
    {"catch (T) then a throw list", 7, false},
    {"clean-ups then catch (T)", 9, true},
    {"catch (T) then catch (...)", 11, false},
    {"catch (T) then catch (U)", 13, true},
};

TEST(exception_table, tells_catch_clauses_that_name_types_from_catch_all_and_throw_lists) {
  // Types as g++ and clang++ write them: indirect pc-relative, absolute
  // without position independence, 8 bytes in the large code model.
  for (const unsigned char type_encoding : {0x9B, 0x03, 0x9C, 0x00}) {
    const table_bytes table =
        exception_table_bytes(0x01, call_sites(0x01, three_entries), action_records(),
                              type_encoding, {0x1230, 0, 0x4560});
    const guarded_table bytes(table);
    exception_table parts;
    ASSERT_TRUE(read_exception_table(bytes.begin(), bytes.end(), parts));
    for (const action_case& c : action_cases) {
      SCOPED_TRACE(::testing::Message() << "types " << int{type_encoding} << ": " << c.what);
      EXPECT_EQ(catches_by_type_alone(parts, c.action), c.by_type_alone);
    }
  }
}

// A table cut short anywhere: its fields, its call sites or its type table
// run past its end, and the reader refuses it without reading there (the
// table ends where a page that cannot be read begins).
TEST(exception_table, refuses_a_table_cut_short_without_reading_past_its_end) {
  const table_bytes tables[] = {
      exception_table_bytes(0x01, call_sites(0x01, three_entries), action_records(), 0x9B,
                            {0x1230, 0, 0x4560}),
      exception_table_bytes(0x03, call_sites(0x03, three_entries)),
  };
  for (const table_bytes& table : tables) {
    for (std::size_t length = 0; length < table.size(); ++length) {
      SCOPED_TRACE(::testing::Message() << length << " of " << table.size() << " bytes");
      const guarded_table bytes(table, length);
      exception_table parts;
      EXPECT_FALSE(read_exception_table(bytes.begin(), bytes.end(), parts));
    }
  }
}

// Fields that point outside the table: each read stops at the table's
// bounds and the answer is the cautious one.
TEST(exception_table, refuses_fields_that_point_outside_the_table) {
  const table_bytes actions = action_records();
  const table_bytes good = exception_table_bytes(0x01, call_sites(0x01, three_entries), actions,
                                                 0x9B, {0x1230, 0, 0x4560});
  const guarded_table bytes(good);
  exception_table parts;
  ASSERT_TRUE(read_exception_table(bytes.begin(), bytes.end(), parts));

  // An action past the action records, and chains that leave them.
  EXPECT_FALSE(catches_by_type_alone(parts, 200));
  table_bytes leaving;
  leaving.sleb(1).sleb(-40);  // catch (T1), then a record before the table
  leaving.sleb(1).sleb(60);   // catch (T1), then one past its end
  leaving.sleb(9).sleb(0);    // a type past the type table
  const table_bytes leaving_table =
      exception_table_bytes(0x01, call_sites(0x01, three_entries), leaving, 0x9B, {0x1230});
  const guarded_table leaving_bytes(leaving_table);
  ASSERT_TRUE(read_exception_table(leaving_bytes.begin(), leaving_bytes.end(), parts));
  for (const std::uint64_t action : {1, 3, 5}) {
    SCOPED_TRACE(action);
    EXPECT_FALSE(catches_by_type_alone(parts, action));
  }

  // A record that the table's end cuts after its filter.
  table_bytes cut_record;
  cut_record.sleb(0);
  const table_bytes cut_table =
      exception_table_bytes(0x01, call_sites(0x01, three_entries), cut_record);
  const guarded_table cut_bytes(cut_table);
  ASSERT_TRUE(read_exception_table(cut_bytes.begin(), cut_bytes.end(), parts));
  EXPECT_FALSE(catches_by_type_alone(parts, 1));

  // A call-site table whose last entry runs past the length it gives, and
  // one in an encoding this reader does not know.
  table_bytes short_length;
  const table_bytes sites = call_sites(0x01, three_entries);
  short_length.u8(omit).u8(omit).u8(0x01).uleb(sites.size() - 1).append(sites);
  table_bytes unknown_encoding;
  unknown_encoding.u8(omit).u8(omit).u8(0x05).uleb(sites.size()).append(sites);
  for (const table_bytes& table : {short_length, unknown_encoding}) {
    const guarded_table table_copy(table);
    ASSERT_TRUE(read_exception_table(table_copy.begin(), table_copy.end(), parts));
    site_lookup found;
    EXPECT_FALSE(look_up_site(parts, function_start, function_start + 0x40, found));
  }
}

}  // namespace
