// Reading the unwind tables' description of a frame; see frame_rules.h.
#include "faults/linux/frame_rules.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "faults/linux/dwarf.h"

namespace faults_internal {
namespace {

using entry = std::uintptr_t;

// The length that says a 64-bit length follows.
constexpr std::uint32_t dwarf64_length = 0xFFFFFFFF;

// The length field of an entry of the tables: where the entry's content
// starts and ends. False for the 64-bit form, which no code here has, and
// for an entry that does not lie inside `span`.
bool entry_bounds(const unsigned char* at, const table_span& span, const unsigned char*& content,
                  const unsigned char*& end) {
  std::uint32_t length;
  if (!span.holds(at, sizeof length)) return false;
  std::memcpy(&length, at, sizeof length);
  if (length == dwarf64_length) return false;
  content = at + sizeof length;
  // The length does not count its own four bytes, so the content is checked from just after them.
  // A length of 0 passes here with an empty content, and the callers' first read then fails.
  if (!span.holds(content, length)) return false;
  end = content + length;
  return true;
}

// Reads the common information `cie` into `description`: its alignments,
// the encoding of addresses and its initial instructions.
bool read_common_information(const unsigned char* cie, const table_span& span,
                             frame_description& description) {
  const unsigned char* content = nullptr;
  const unsigned char* end = nullptr;
  if (!entry_bounds(cie, span, content, end)) return false;
  table_reader reader(content, end);
  reader.fixed<std::uint32_t>();  // its identifier
  const auto version = reader.fixed<std::uint8_t>();
  const auto* augmentation = reinterpret_cast<const char*>(reader.at());
  // The search stops at the entry's end, so a string without its terminator is refused instead of
  // being read on into the next entry. If an earlier read failed, the reader is at the end and
  // nothing is searched.
  const auto* terminator =
      std::memchr(augmentation, '\0', static_cast<std::size_t>(end - reader.at()));
  if (!reader.ok() || terminator == nullptr) return false;
  // The extra 1 is the terminator: for "zR" the reader moves 3 bytes.
  reader.skip(static_cast<std::size_t>(static_cast<const char*>(terminator) - augmentation) + 1);
  // Only a string that starts with 'z' comes with the length of its data; without that length the
  // fields after it could not be found.
  if (augmentation[0] != '\0' && augmentation[0] != 'z') return false;
  description.code_alignment = reader.uleb128();
  description.data_alignment = reader.sleb128();
  // The return address register is a single byte in version 1 and a LEB128 number in later ones.
  // It is read only to reach the fields behind it.
  if (version == 1) {
    reader.fixed<std::uint8_t>();
  } else {
    reader.uleb128();
  }
  description.has_augmentation_data = augmentation[0] == 'z';
  if (description.has_augmentation_data) {
    const std::uint64_t data_length = reader.uleb128();
    const unsigned char* data_at = reader.at();
    // The main reader steps over the whole data by its stated length, so the instructions are
    // found even when the letters below do not use up all of it.
    reader.skip(data_length);
    if (!reader.ok()) return false;
    // The second reader is confined to the augmentation data, so a letter's field cannot run into
    // the instructions.
    table_reader data(data_at, reader.at());
    // The letters are taken in order because each one's data follows that of the one before.
    for (const char* c = augmentation + 1; *c != '\0'; ++c) {
      std::uint64_t ignored = 0;
      if (*c == 'R') {
        description.address_encoding = data.fixed<std::uint8_t>();
      } else if (*c == 'L') {
        data.fixed<std::uint8_t>();
      } else if (*c == 'P') {
        // The personality pointer is not kept, but it must be decoded, as its encoding byte
        // decides how many bytes it takes.
        if (!data.encoded(data.fixed<std::uint8_t>(), ignored)) return false;
      } else if (*c != 'S' && *c != 'B' && *c != 'G') {
        // The letters S, B and G have no data here. An unknown letter may have some, which would
        // shift the fields of those after it, so it is refused.
        return false;
      }
    }
    if (!data.ok()) return false;
  }
  description.initial = reader.at();
  description.initial_end = end;
  return reader.ok();
}

// How deep remembered rows nest; compilers use one level.
constexpr int remembered_rows = 4;

// Runs the instructions from `at` to `end` on `row`, up to the last one
// that applies at `pc`; `initial` is the row the common information leaves
// (what a restore puts back). False for an instruction this reader does not
// know, a register it does not keep, or an operand that runs past `end`.
bool run_instructions(const frame_description& description, const unsigned char* at,
                      const unsigned char* end, entry pc, const frame_row& initial,
                      frame_row& row) {
  frame_row remembered[remembered_rows];
  int depth = 0;
  entry location = description.start;
  table_reader reader(at, end);
  // Moves the location by `delta` code units and tells whether the row there still applies at
  // `pc`. With a code alignment of 4, the opcode 0x42 moves it 8 bytes.
  const auto advance = [&](std::uint64_t delta) {
    location += delta * description.code_alignment;
    return location <= pc;
  };
  const auto set = [&](std::uint64_t reg, rule_kind kind, std::uint64_t first) {
    // The register number comes from the table, so it is checked before it indexes the row.
    if (reg >= tracked_registers) return false;
    row.registers[reg] = {kind, first, 0};
    return true;
  };
  // Offsets are stored divided by the data alignment: an operand of 2 with an alignment of -8
  // gives -16, kept as its unsigned two's complement.
  const auto factored = [&](std::int64_t offset) {
    return static_cast<std::uint64_t>(offset * description.data_alignment);
  };
  while (reader.at() < end) {
    const auto op = reader.fixed<std::uint8_t>();
    const unsigned char low = op & cfa_operand_mask;
    bool known = true;
    switch (op & cfa_primary_mask) {
      case cfa_advance_loc:
        // A row holds from its location on, so an advance that lands exactly on `pc` goes on, and
        // one past it leaves the row as it stands.
        if (!advance(low)) return true;
        continue;
      case cfa_offset:
        if (!set(low, rule_kind::offset, factored(static_cast<std::int64_t>(reader.uleb128())))) {
          return false;
        }
        continue;
      case cfa_restore:
        row.registers[low] = initial.registers[low];
        continue;
      default:
        break;
    }
    std::uint64_t reg = 0, value = 0;
    switch (op) {
      case cfa_nop:
        break;
      case cfa_gnu_args_size:  // changes no rule
        reader.uleb128();
        break;
      case cfa_set_loc:
        if (!reader.encoded(description.address_encoding, value)) return false;
        // The operand is an absolute address, not a delta, so it is compared with `pc` directly
        // and no code alignment is applied.
        if (value > pc) return true;
        location = value;
        break;
      case cfa_advance_loc1:
        // A delta cut off by the end reads as 0 and leaves the location alone; the loop then stops
        // and the final check gives false.
        if (!advance(reader.fixed<std::uint8_t>())) return true;
        break;
      case cfa_advance_loc2:
        if (!advance(reader.fixed<std::uint16_t>())) return true;
        break;
      case cfa_advance_loc4:
        if (!advance(reader.fixed<std::uint32_t>())) return true;
        break;
      case cfa_offset_extended:
      case cfa_val_offset:
        // The register is read in a statement of its own because the order in which a call's
        // arguments are evaluated is not fixed, while the table puts the register first.
        reg = reader.uleb128();
        known = set(reg, op == cfa_offset_extended ? rule_kind::offset : rule_kind::val_offset,
                    factored(static_cast<std::int64_t>(reader.uleb128())));
        break;
      case cfa_offset_extended_sf:
      case cfa_val_offset_sf:
        reg = reader.uleb128();
        known = set(reg, op == cfa_offset_extended_sf ? rule_kind::offset : rule_kind::val_offset,
                    factored(reader.sleb128()));
        break;
      case cfa_gnu_negative_offset_extended:
        reg = reader.uleb128();
        known = set(reg, rule_kind::offset, factored(-static_cast<std::int64_t>(reader.uleb128())));
        break;
      case cfa_restore_extended:
        reg = reader.uleb128();
        known = reg < tracked_registers;
        if (known) row.registers[reg] = initial.registers[reg];
        break;
      case cfa_undefined:
      case cfa_same_value:
        known = set(reader.uleb128(),
                    op == cfa_undefined ? rule_kind::undefined : rule_kind::same_value, 0);
        break;
      case cfa_register:
        reg = reader.uleb128();
        known = set(reg, rule_kind::in_register, reader.uleb128());
        break;
      case cfa_expression:
      case cfa_val_expression:
        reg = reader.uleb128();
        // The rule keeps the address of the expression's length field, not of its first operation,
        // so whoever evaluates it must read the length first. The skip below then passes both.
        known = set(reg, op == cfa_expression ? rule_kind::expression : rule_kind::val_expression,
                    reinterpret_cast<std::uintptr_t>(reader.at()));
        reader.skip(reader.uleb128());
        break;
      case cfa_remember_state:
        // The depth is checked before the row is stored: a fifth nested remember gives false.
        if (depth == remembered_rows) return false;
        remembered[depth++] = row;
        break;
      case cfa_restore_state:
        if (depth == 0) return false;
        // The whole row comes back, the frame address rule and the signing state included, not
        // just the registers.
        row = remembered[--depth];
        break;
      case cfa_def_cfa:
        reg = reader.uleb128();
        row.frame_address = {rule_kind::register_offset, reg, reader.uleb128()};
        break;
      case cfa_def_cfa_sf:
        reg = reader.uleb128();
        row.frame_address = {rule_kind::register_offset, reg, factored(reader.sleb128())};
        break;
      case cfa_def_cfa_register:
        // Only the register changes; the offset is carried over from the rule in force.
        row.frame_address = {rule_kind::register_offset, reader.uleb128(),
                             row.frame_address.second};
        break;
      case cfa_def_cfa_offset:
        row.frame_address = {rule_kind::register_offset, row.frame_address.first, reader.uleb128()};
        break;
      case cfa_def_cfa_offset_sf:
        row.frame_address = {rule_kind::register_offset, row.frame_address.first,
                             factored(reader.sleb128())};
        break;
      case cfa_def_cfa_expression:
        row.frame_address = {rule_kind::frame_expression,
                             reinterpret_cast<std::uintptr_t>(reader.at()), 0};
        reader.skip(reader.uleb128());
        break;
      case cfa_aarch64_negate_ra_state:
        // The instruction has no operand and flips the state, so a second one in the same run
        // undoes the first.
        row.return_address_signed = !row.return_address_signed;
        break;
      default:
        return false;
    }
    if (!known) return false;
  }
  // A read past the end moves the reader to the end, which stops the loop, and the failure shows
  // up only here. The row may then hold zeros from failed reads, so it counts only when this gives
  // true.
  return reader.ok();
}

}  // namespace

bool read_frame_description(const unsigned char* fde, const table_span& span, std::uintptr_t start,
                            frame_description& description) {
  const unsigned char* content = nullptr;
  const unsigned char* end = nullptr;
  if (!entry_bounds(fde, span, content, end)) return false;
  table_reader reader(content, end);
  // This is the distance back from this very field, the first of the content, to the common
  // information.
  const auto to_cie = reader.fixed<std::uint32_t>();
  // The common information lies before the description.
  const entry cie = reinterpret_cast<entry>(content) - to_cie;
  // The subtraction is done on integers, so a distance too large wraps to a high address and is
  // refused here, as is a distance of 0, which would point at the field itself.
  if (!reader.ok() || cie > reinterpret_cast<entry>(fde) ||
      !read_common_information(reinterpret_cast<const unsigned char*>(cie), span, description)) {
    return false;
  }
  description.start = start;
  std::uint64_t ignored = 0;
  // The common information has to be read first, as it gives the encoding of these two fields. The
  // start is passed over in favour of the caller's; the size has the same format but is a plain
  // count, hence the mask.
  if (!reader.encoded(description.address_encoding, ignored) ||
      !reader.encoded(description.address_encoding & eh_pe_format_mask, ignored)) {
    return false;
  }
  // The length is read first and the skip then counts from behind it, to where the instructions
  // start.
  if (description.has_augmentation_data) reader.skip(reader.uleb128());
  description.instructions = reader.at();
  description.instructions_end = end;
  return reader.ok();
}

bool row_at(const frame_description& description, entry pc, frame_row& row) {
  row = frame_row{};
  // With the highest address as `pc` no advance can end the run early, so all the initial
  // instructions apply. A restore among them puts back the default rule of an empty row.
  if (!run_instructions(description, description.initial, description.initial_end, ~entry{0},
                        frame_row{}, row)) {
    return false;
  }
  // The copy is needed because the second run changes `row` while its restores read the rules the
  // common information left.
  const frame_row initial = row;
  return run_instructions(description, description.instructions, description.instructions_end, pc,
                          initial, row);
}

}  // namespace faults_internal
