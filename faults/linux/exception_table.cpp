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

exception_table read_exception_table(const unsigned char* lsda) {
  exception_table parts;
  std::uint64_t ignored = 0;
  const unsigned char landing_pad_base = *lsda;
  table_reader table(lsda + 1);
  parts.landing_pads_from_function = landing_pad_base == eh_pe_omit;
  if (!parts.landing_pads_from_function) table.encoded(landing_pad_base, ignored);
  parts.type_encoding = *table.at();
  table = table_reader(table.at() + 1);
  if (parts.type_encoding != eh_pe_omit) {
    const std::uint64_t types_offset = table.uleb128();
    parts.types_end = table.at() + types_offset;
  }
  parts.site_encoding = *table.at();
  table = table_reader(table.at() + 1);
  const std::uint64_t length = table.uleb128();
  parts.sites = table.at();
  parts.actions = parts.sites + length;
  return parts;
}

// Looks the instruction at `pc` up in the call-site table of the exception
// table `parts`, of the function that starts at `start`; false when the
// table cannot be read.
bool look_up_site(const exception_table& parts, entry start, entry pc, site_lookup& found) {
  table_reader table(parts.sites);
  const entry offset = pc - start;
  while (table.at() < parts.actions) {
    site_entry e;
    if (!table.encoded(parts.site_encoding, e.start) ||
        !table.encoded(parts.site_encoding, e.size) ||
        !table.encoded(parts.site_encoding, e.landing_pad)) {
      return false;
    }
    e.action = table.uleb128();
    // The table is in the order of the code.
    if (offset < e.start) {
      found.next_start = e.start;
      return true;
    }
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

bool catches_by_type_alone(const exception_table& parts, std::uint64_t action) {
  const std::size_t entry_size = type_entry_size(parts.type_encoding);
  const unsigned char* record = parts.actions + (action - 1);
  for (int clauses = 0; clauses < 4096; ++clauses) {
    table_reader reader(record);
    const std::int64_t filter = reader.sleb128();
    const unsigned char* next_field = reader.at();
    const std::int64_t next = reader.sleb128();
    if (filter < 0) return false;
    if (filter > 0) {
      if (parts.types_end == nullptr || entry_size == 0) return false;
      table_reader type(parts.types_end - static_cast<std::uint64_t>(filter) * entry_size);
      std::uint64_t raw = 0;
      if (!type.encoded(parts.type_encoding & eh_pe_format_mask, raw) || raw == 0) return false;
    }
    if (next == 0) return true;
    record = next_field + next;
  }
  return false;
}

bool lists_site(const unsigned char* lsda, entry start, entry pc, std::uint64_t& action,
                std::uint64_t& landing_pad) {
  site_lookup found;
  if (!look_up_site(read_exception_table(lsda), start, pc, found) || !found.listed) return false;
  action = found.holding.action;
  landing_pad = found.holding.landing_pad;
  return true;
}

}  // namespace faults_internal
