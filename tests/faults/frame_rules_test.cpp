// Tests of the unwind-rule reader on hand-written .eh_frame fragments: a
// common information entry and a frame description in each encoding that
// g++ and clang++ write, and the rows their instructions give at each
// instruction of the function.
#include "faults/linux/frame_rules.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/faults/table_bytes.h"

namespace {

using faults_internal::frame_description;
using faults_internal::frame_row;
using faults_internal::read_frame_description;
using faults_internal::row_at;
using faults_internal::rule;
using faults_internal::rule_kind;
using test_support::guarded_table;
using test_support::table_bytes;

constexpr std::uintptr_t function_start = 0x401000;

// How a common information entry is written.
struct cie_form {
  const char* what;
  std::string augmentation = "zR";
  unsigned char address_encoding = 0x1B;      // R
  unsigned char personality_encoding = 0x9B;  // P
  unsigned char lsda_encoding = 0x1B;         // L
  int version = 1;
  std::uint64_t code_alignment = 1;
  std::int64_t data_alignment = -8;
};

std::size_t encoded_size(unsigned char encoding) {
  switch (encoding & 0x0F) {
    case 0x03:
    case 0x0B:
      return 4;
    default:
      return 8;
  }
}

void put_encoded(table_bytes& bytes, unsigned char encoding, std::uint64_t value) {
  if (encoded_size(encoding) == 4) {
    bytes.u32(value);
  } else {
    bytes.u64(value);
  }
}

// x86-64's: the frame at rsp + 8, the return address (16) saved below it.
table_bytes x86_64_initial() {
  table_bytes initial;
  initial.u8(0x0C).uleb(7).uleb(8).u8(0x80 | 16).uleb(1);
  return initial;
}

// A common information entry and one frame description after it, whose
// instructions are `program`; `fde_at` gets where the description starts.
table_bytes eh_frame(const cie_form& form, const table_bytes& initial, const table_bytes& program,
                     std::size_t& fde_at) {
  table_bytes cie;
  cie.u32(0).u32(0).u8(static_cast<std::uint64_t>(form.version)).text(form.augmentation);
  cie.uleb(form.code_alignment).sleb(form.data_alignment);
  if (form.version == 1) {
    cie.u8(16);
  } else {
    cie.uleb(16);
  }
  const bool z = !form.augmentation.empty() && form.augmentation[0] == 'z';
  if (z) {
    table_bytes data;
    for (const char c : form.augmentation.substr(1)) {
      if (c == 'P') {
        data.u8(form.personality_encoding);
        put_encoded(data, form.personality_encoding, 0x1000);
      } else if (c == 'L') {
        data.u8(form.lsda_encoding);
      } else if (c == 'R') {
        data.u8(form.address_encoding);
      }
    }
    cie.uleb(data.size()).append(data);
  }
  cie.append(initial);
  cie.put_u32(0, static_cast<std::uint32_t>(cie.size() - 4));

  const unsigned char address_encoding = z ? form.address_encoding : 0x00;
  table_bytes fde;
  fde.u32(0).u32(cie.size() + 4);  // back from this field to the entry above
  put_encoded(fde, address_encoding, 0x100);
  put_encoded(fde, address_encoding & 0x0F, 0x80);
  if (z) {
    const bool has_lsda = form.augmentation.find('L') != std::string::npos;
    fde.uleb(has_lsda ? encoded_size(form.lsda_encoding) : 0);
    if (has_lsda) put_encoded(fde, form.lsda_encoding, 0);
  }
  fde.append(program);
  fde.put_u32(0, static_cast<std::uint32_t>(fde.size() - 4));

  fde_at = cie.size();
  return cie.append(fde);
}

// Whether the description at `fde_at` of the guarded copy `bytes` reads,
// into `description`, with nothing read outside the copy.
bool read_guarded(const guarded_table& bytes, std::size_t fde_at, frame_description& description) {
  return read_frame_description(bytes.begin() + fde_at, {bytes.begin(), bytes.end()},
                                function_start, description);
}

// The description of a function whose instructions are `program`, after
// x86-64's common information (or `initial` and `form`), read from a copy
// that ends where the process can read no further.
class described_frame {
 public:
  explicit described_frame(const table_bytes& program, const cie_form& form = {"zR"},
                           const table_bytes& initial = x86_64_initial())
      : table_(eh_frame(form, initial, program, fde_at_)), bytes_(table_) {
    read_ = read_guarded(bytes_, fde_at_, description_);
  }
  bool read() const { return read_; }
  // The row at `offset` from the function's start.
  bool row(std::uint64_t offset, frame_row& row) const {
    return row_at(description_, function_start + offset, row);
  }

 private:
  std::size_t fde_at_ = 0;
  table_bytes table_;
  guarded_table bytes_;
  frame_description description_;
  bool read_ = false;
};

table_bytes program_of(const std::vector<unsigned char>& instructions) {
  table_bytes program;
  for (const unsigned char b : instructions) program.u8(b);
  return program;
}

rule frame_at(std::uint64_t reg, std::int64_t offset) {
  return {rule_kind::register_offset, reg, static_cast<std::uint64_t>(offset)};
}

rule saved_at(std::int64_t offset) {
  return {rule_kind::offset, static_cast<std::uint64_t>(offset), 0};
}

// A frame with rbp as its frame pointer, as g++ -O0 builds it, with the
// remembered row of an early return.
table_bytes frame_pointer_program() {
  table_bytes program;
  program.u8(0x41);                  // advance_loc 1 (push rbp)
  program.u8(0x0E).uleb(16);         // def_cfa_offset 16
  program.u8(0x80 | 6).uleb(2);      // offset rbp, 2 * -8
  program.u8(0x43);                  // advance_loc 3 (mov rbp, rsp)
  program.u8(0x0D).uleb(6);          // def_cfa_register rbp
  program.u8(0x02).u8(0x20);         // advance_loc1 0x20
  program.u8(0x0A);                  // remember_state
  program.u8(0x0C).uleb(7).uleb(8);  // def_cfa rsp, 8 (after leave)
  program.u8(0xC0 | 6);              // restore rbp
  program.u8(0x41);                  // advance_loc 1 (ret)
  program.u8(0x0B);                  // restore_state
  return program;
}

struct row_case {
  std::uint64_t offset;
  rule frame_address;
  rule rbp;
};

const row_case frame_pointer_rows[] = {
    {0x00, frame_at(7, 8), {}},
    {0x01, frame_at(7, 16), saved_at(-16)},
    {0x03, frame_at(7, 16), saved_at(-16)},
    {0x04, frame_at(6, 16), saved_at(-16)},
    {0x23, frame_at(6, 16), saved_at(-16)},
    {0x24, frame_at(7, 8), {}},              // remembered, then changed
    {0x25, frame_at(6, 16), saved_at(-16)},  // restored
    {0x7F, frame_at(6, 16), saved_at(-16)},
};

const cie_form cie_forms[] = {
    {"g++ and clang++: zR, pc-relative sdata4"},
    {"with a personality and LSDA: zPLR", "zPLR"},
    {"zPLR without position independence", "zPLR", 0x1B, 0x03, 0x03},
    {"zPLR in the large code model", "zPLR", 0x1C, 0x9C, 0x1C},
    {"no augmentation: absolute addresses", ""},
    {"version 3, return address register in uleb128", "zR", 0x1B, 0x9B, 0x1B, 3},
};

TEST(frame_rules, gives_the_rows_of_each_instruction_in_each_entry_form) {
  for (const cie_form& form : cie_forms) {
    const described_frame frame(frame_pointer_program(), form);
    ASSERT_TRUE(frame.read()) << form.what;
    for (const row_case& c : frame_pointer_rows) {
      SCOPED_TRACE(::testing::Message() << form.what << ", offset 0x" << std::hex << c.offset);
      frame_row row;
      ASSERT_TRUE(frame.row(c.offset, row));
      EXPECT_EQ(row.frame_address, c.frame_address);
      EXPECT_EQ(row.registers[6], c.rbp);
      EXPECT_EQ(row.registers[16], saved_at(-8));
      for (std::uint64_t r = 0; r < faults_internal::tracked_registers; ++r) {
        if (r != 6 && r != 16) {
          EXPECT_EQ(row.registers[r], rule{}) << "register " << r;
        }
      }
    }
  }
}

// 64-bit ARM counts code in 4-byte units: advance_loc moves by as many.
TEST(frame_rules, advances_by_the_code_alignment_exactly) {
  cie_form form{"aarch64"};
  form.code_alignment = 4;
  table_bytes initial;
  initial.u8(0x0C).uleb(31).uleb(0);  // def_cfa sp, 0
  table_bytes program;
  program.u8(0x41);               // advance_loc 1: 4 bytes
  program.u8(0x0E).uleb(32);      // def_cfa_offset 32
  program.u8(0x02).u8(2);         // advance_loc1 2: 8 bytes
  program.u8(0x0E).uleb(48);      // def_cfa_offset 48
  program.u8(0x03).u16(0x100);    // advance_loc2 0x100: 0x400 bytes
  program.u8(0x0E).uleb(64);      // def_cfa_offset 64
  program.u8(0x04).u32(0x10000);  // advance_loc4 0x10000: 0x40000 bytes
  program.u8(0x0E).uleb(80);      // def_cfa_offset 80
  const described_frame frame(program, form, initial);
  ASSERT_TRUE(frame.read());
  const struct {
    std::uint64_t offset;
    std::int64_t frame_offset;
  } rows[] = {{0, 0},      {3, 0},      {4, 32},       {11, 32},     {12, 48},
              {0x40B, 48}, {0x40C, 64}, {0x4040B, 64}, {0x4040C, 80}};
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << "offset 0x" << std::hex << r.offset);
    frame_row row;
    ASSERT_TRUE(frame.row(r.offset, row));
    EXPECT_EQ(row.frame_address, frame_at(31, r.frame_offset));
  }
}

// Rules of each kind, compared at two places: the same rules make the same
// row, and each instruction changes what it names alone.
TEST(frame_rules, keeps_each_kind_of_rule_apart) {
  const struct {
    const char* what;
    std::vector<unsigned char> instruction;
    std::uint64_t reg;
    rule expected;
  } kinds[] = {
      {"offset_extended", {0x05, 3, 2}, 3, saved_at(-16)},
      {"offset_extended_sf", {0x11, 3, 0x7E}, 3, saved_at(16)},
      {"GNU negative offset_extended", {0x2F, 3, 2}, 3, saved_at(16)},
      {"val_offset", {0x14, 3, 2}, 3, {rule_kind::val_offset, static_cast<std::uint64_t>(-16), 0}},
      {"val_offset_sf", {0x15, 3, 0x7E}, 3, {rule_kind::val_offset, 16, 0}},
      {"undefined", {0x07, 3}, 3, {rule_kind::undefined, 0, 0}},
      {"same_value", {0x08, 3}, 3, {rule_kind::same_value, 0, 0}},
      {"register", {0x09, 3, 12}, 3, {rule_kind::in_register, 12, 0}},
      {"restore_extended", {0x06, 16}, 16, saved_at(-8)},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    table_bytes program;
    program.u8(0x41).u8(0x80 | 16).uleb(3);  // the return address moved at 1
    program.u8(0x41);
    program.append(program_of(k.instruction));
    const described_frame frame(program);
    ASSERT_TRUE(frame.read());
    frame_row before, after;
    ASSERT_TRUE(frame.row(1, before));
    ASSERT_TRUE(frame.row(2, after));
    EXPECT_EQ(after.registers[k.reg], k.expected);
    for (std::uint64_t r = 0; r < faults_internal::tracked_registers; ++r) {
      if (r != k.reg) {
        EXPECT_EQ(after.registers[r], before.registers[r]) << "register " << r;
      }
    }
    EXPECT_EQ(after.frame_address, before.frame_address);
  }
}

// What the reader does not know, it refuses rather than guessing a row.
TEST(frame_rules, refuses_an_instruction_or_register_it_does_not_know) {
  const struct {
    const char* what;
    std::vector<unsigned char> program;
  } refused[] = {
      {"an instruction of a vendor's own", {0x1C}},
      {"a register past those kept", {0x05, 0x80, 0x01, 2}},
      {"restore_state with nothing remembered", {0x0B}},
      {"remember_state five deep", {0x0A, 0x0A, 0x0A, 0x0A, 0x0A}},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    const described_frame frame(program_of(r.program));
    ASSERT_TRUE(frame.read());
    frame_row row;
    EXPECT_FALSE(frame.row(8, row));
  }
}

// Entries cut short anywhere, in each form: the description or the common
// information it names runs past the bytes there are, and the reader
// refuses it without reading past them.
TEST(frame_rules, refuses_entries_cut_short_without_reading_past_their_end) {
  for (const cie_form& form : cie_forms) {
    std::size_t fde_at = 0;
    const table_bytes table = eh_frame(form, x86_64_initial(), frame_pointer_program(), fde_at);
    for (std::size_t length = fde_at; length < table.size(); ++length) {
      SCOPED_TRACE(::testing::Message() << form.what << ": " << length << " of " << table.size());
      frame_description description;
      EXPECT_FALSE(read_guarded(guarded_table(table, length), fde_at, description));
    }
  }
}

// Entries whose lengths or pointers are wrong, and instructions whose
// operands run past their entry's end.
TEST(frame_rules, refuses_malformed_entries_and_instructions) {
  std::size_t fde_at = 0;
  const table_bytes good = eh_frame({"zR"}, x86_64_initial(), frame_pointer_program(), fde_at);
  const auto refused = [&](table_bytes table, const char* what) {
    SCOPED_TRACE(what);
    frame_description description;
    EXPECT_FALSE(read_guarded(guarded_table(table), fde_at, description));
  };
  table_bytes bad = good;
  bad.put_u32(fde_at, 0xFFFFFFFF);
  refused(bad, "a 64-bit length");
  bad = good;
  bad.put_u32(fde_at + 4, static_cast<std::uint32_t>(fde_at + 64));
  refused(bad, "common information before the table");
  bad = good;
  bad.put_u32(0, 2);
  refused(bad, "common information shorter than its fields");
  bad = good;
  bad.put_u32(fde_at + 4, 0);
  refused(bad, "common information after the description");

  // Instructions whose last operand the entry's end cuts.
  const std::vector<std::vector<unsigned char>> cut_programs = {
      {0x41, 0x0E},              // def_cfa_offset with no operand
      {0x41, 0x0C, 0x07},        // def_cfa with one
      {0x04, 0x01, 0x00},        // advance_loc4 with three bytes
      {0x41, 0x80 | 6},          // offset rbp with no offset
      {0x41, 0x10, 0x03, 0x08},  // an expression longer than what is left
  };
  for (const std::vector<unsigned char>& cut : cut_programs) {
    SCOPED_TRACE(::testing::PrintToString(cut));
    const described_frame frame(program_of(cut));
    ASSERT_TRUE(frame.read());
    frame_row row;
    EXPECT_FALSE(frame.row(0x100, row));
  }
}

}  // namespace
