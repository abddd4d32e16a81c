// Reading a function's exception table; see exception_table.h.
#include "faults/linux/exception_table.h"

#include <cstddef>
#include <cstdint>

namespace faults_internal {
namespace {

using entry = std::uintptr_t;

// The size of a type table entry of `encoding`; 0 for one this reader does
// not know.
std::size_t type_entry_size(unsigned char encoding) {
  // The mask drops the base bits, so an encoding of 0x9B becomes 0x0B and gives 4. The LEB128
  // formats get 0, since entries found by multiplying an index must have one fixed size.
  switch (encoding & eh_pe_format_mask) {
    case eh_pe_absptr:
    case eh_pe_udata8:
    case eh_pe_sdata8:
      return 8;
    case eh_pe_udata4:
    case eh_pe_sdata4:
      return 4;
    case eh_pe_udata2:
    case eh_pe_sdata2:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

bool read_exception_table(const unsigned char* lsda, const unsigned char* end,
                          exception_table& parts) {
  parts = exception_table{};
  table_reader table(lsda, end);
  std::uint64_t ignored = 0;
  const auto landing_pad_base = table.fixed<std::uint8_t>();
  parts.landing_pads_from_function = landing_pad_base == eh_pe_omit;
  // A base that is present is decoded only to move past it, as its length depends on the encoding.
  if (!parts.landing_pads_from_function && !table.encoded(landing_pad_base, ignored)) return false;
  parts.type_encoding = table.fixed<std::uint8_t>();
  if (parts.type_encoding != eh_pe_omit) {
    const std::uint64_t types_offset = table.uleb128();
    // The offset counts from the byte after its own field, and is checked against the end before a
    // pointer is formed from it.
    if (!table.ok() || !table_span{nullptr, end}.holds(table.at(), types_offset)) return false;
    parts.types_end = table.at() + types_offset;
  }
  // Without a type table only the caller's end bounds the actions, and that may be null.
  parts.actions_end = parts.types_end != nullptr ? parts.types_end : end;
  parts.site_encoding = table.fixed<std::uint8_t>();
  const std::uint64_t length = table.uleb128();
  parts.sites = table.at();
  if (!table.ok() || !table_span{nullptr, parts.actions_end}.holds(parts.sites, length)) {
    return false;
  }
  parts.actions = parts.sites + length;
  return true;
}

bool look_up_site(const exception_table& parts, entry start, entry pc, site_lookup& found) {
  table_reader table(parts.sites, parts.actions);
  const entry offset = pc - start;
  while (table.at() < parts.actions) {
    site_entry e;
    if (!table.encoded(parts.site_encoding, e.start) ||
        !table.encoded(parts.site_encoding, e.size) ||
        !table.encoded(parts.site_encoding, e.landing_pad)) {
      return false;
    }
    e.action = table.uleb128();
    // A failed read gives 0, which would pass for an entry with no action, so the reader is asked
    // before the entry is used.
    if (!table.ok()) return false;
    // The table is in the order of the code.
    if (offset < e.start) {
      // No later entry can hold the offset either, so the search stops; the lookup succeeds with
      // `listed` still false.
      found.next_start = e.start;
      return true;
    }
    // The range is half open: an entry with start 0x10 and size 8 holds 0x17 but not 0x18.
    if (offset < e.start + e.size) {
      found.listed = true;
      found.holding = e;
      return true;
    }
    found.has_previous = true;
    found.previous = e;
  }
  return true;
}

// The action records lie from the action table's start up to the type
// table, whose entries lie before its end.
bool catches_by_type_alone(const exception_table& parts, std::uint64_t action) {
  const std::size_t entry_size = type_entry_size(parts.type_encoding);
  const table_span records{parts.actions, parts.actions_end};
  // Actions count from 1, so action 1 is the table's first byte.
  entry record = reinterpret_cast<entry>(parts.actions) + (action - 1);
  // The limit ends a chain whose links form a loop.
  for (int clauses = 0; clauses < 4096; ++clauses) {
    const auto* at = reinterpret_cast<const unsigned char*>(record);
    if (!records.holds(at, 1)) return false;
    table_reader reader(at, parts.actions_end);
    const std::int64_t filter = reader.sleb128();
    const unsigned char* next_field = reader.at();
    const std::int64_t next = reader.sleb128();
    if (!reader.ok() || filter < 0) return false;
    if (filter > 0) {
      if (parts.types_end == nullptr || entry_size == 0) return false;
      const entry types_room =
          reinterpret_cast<entry>(parts.types_end) - reinterpret_cast<entry>(parts.actions);
      // Dividing the room avoids an overflowing product: with 40 bytes and 4-byte entries, filter
      // 10 passes and 11 fails.
      if (static_cast<std::uint64_t>(filter) > types_room / entry_size) return false;
      // Entries are numbered backwards from the end: filter 2 with 4-byte entries starts 8 bytes
      // before it.
      table_reader type(parts.types_end - static_cast<std::uint64_t>(filter) * entry_size,
                        parts.types_end);
      std::uint64_t raw = 0;
      // The base is masked off because adding the field's address would make a null entry look
      // like a type.
      if (!type.encoded(parts.type_encoding & eh_pe_format_mask, raw) || raw == 0) return false;
    }
    // A filter of 0 skips the type check, so a chain of clean-ups alone also ends here with true.
    if (next == 0) return true;
    // The link is signed and counts from its own field, not from the start of the record.
    record = reinterpret_cast<entry>(next_field) + static_cast<std::uint64_t>(next);
  }
  return false;
}

bool lists_site(const unsigned char* lsda, entry start, entry pc, std::uint64_t& action,
                std::uint64_t& landing_pad) {
  exception_table parts;
  site_lookup found;
  if (!read_exception_table(lsda, nullptr, parts) || !look_up_site(parts, start, pc, found) ||
      !found.listed) {
    return false;
  }
  // The outputs are written only once the entry is found; on false they keep what the caller had
  // in them.
  action = found.holding.action;
  landing_pad = found.holding.landing_pad;
  return true;
}

}  // namespace faults_internal
