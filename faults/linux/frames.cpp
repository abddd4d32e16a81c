// Walking the faulting code's calls from the fault handler.
#include "faults/linux/frames.h"

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "faults/internal/calls.h"

namespace errors_internal {
namespace {

struct walk {
  std::uintptr_t pc;
  int left;
  frame_visitor visit;
  void* data;
  bool found;
};

// Skips the handler's own frames and the signal frame up to the faulting
// function's, whose address is the faulting instruction itself.
_Unwind_Reason_Code visit_frame(_Unwind_Context* frame, void* data) {
  auto& w = *static_cast<walk*>(data);
  if (!w.found) {
    int before_instruction = 0;
    const std::uintptr_t ip = _Unwind_GetIPInfo(frame, &before_instruction);
    if (ip == 0) return _URC_END_OF_STACK;
    if (before_instruction == 0 || ip != w.pc) return _URC_NO_REASON;
    w.found = true;
  }
  if (w.left-- == 0 || !w.visit(frame, w.data)) return _URC_END_OF_STACK;
  return _URC_NO_REASON;
}

// How many frames of the faulting code may lie between the fault and the
// allocator's entry: its own calls, a sanitizer's interception of it.
constexpr int allocator_depth = 32;

using entry = std::uintptr_t;

// The allocator's public entries, by their symbols: the C library's, then the
// C++ runtime's operator new and delete of every form. `in_table` marks those
// of the table of calls below.
struct entry_symbol {
  const char* name;
  bool in_table;
};
constexpr entry_symbol entry_symbols[] = {
    {"malloc", true},
    {"free", true},
    {"calloc", true},
    {"realloc", true},
    {"reallocarray", false},
    {"aligned_alloc", true},
    {"posix_memalign", true},
    {"memalign", true},
    {"valloc", true},
    {"pvalloc", true},
    // new, new[], nothrow, aligned, aligned nothrow
    {"_Znwm", false},
    {"_Znam", false},
    {"_ZnwmRKSt9nothrow_t", false},
    {"_ZnamRKSt9nothrow_t", false},
    {"_ZnwmSt11align_val_t", false},
    {"_ZnamSt11align_val_t", false},
    {"_ZnwmSt11align_val_tRKSt9nothrow_t", false},
    {"_ZnamSt11align_val_tRKSt9nothrow_t", false},
    // delete, delete[], sized, aligned, sized aligned, nothrow, aligned nothrow
    {"_ZdlPv", false},
    {"_ZdaPv", false},
    {"_ZdlPvm", false},
    {"_ZdaPvm", false},
    {"_ZdlPvSt11align_val_t", false},
    {"_ZdaPvSt11align_val_t", false},
    {"_ZdlPvmSt11align_val_t", false},
    {"_ZdaPvmSt11align_val_t", false},
    {"_ZdlPvRKSt9nothrow_t", false},
    {"_ZdaPvRKSt9nothrow_t", false},
    {"_ZdlPvSt11align_val_tRKSt9nothrow_t", false},
    {"_ZdaPvSt11align_val_tRKSt9nothrow_t", false}};
constexpr int c_entries = 10;
constexpr int entry_count = sizeof entry_symbols / sizeof entry_symbols[0];

// The allocator's entries as the program links them: a preloaded
// allocator's are the ones found.
struct allocator_entries {
  entry c[c_entries];
  entry cxx[entry_count - c_entries];
};

}  // namespace
}  // namespace errors_internal

// The entries' addresses cost nothing before a fault. A program linked
// dynamically would resolve each address its code takes as it starts: there
// they are found by their symbols at the first need (dlsym, asked only in
// such a program; a static one has no dynamic symbols). A program linked
// statically has them in a table of calls that never runs, each a direct
// call to its entry (weak: one the program does not link is a call to 0).
// The table holds the C library's entries but reallocarray, whose symbol's
// version a dynamically linked program would check as it starts. In a static
// program, the faults of reallocarray and of operator new and delete are
// told by the entries they call, whose frames are left, or by the workers
// those jump to.
extern "C" void* tm_find_symbol(void* handle, const char* name) __asm__("dlsym")
    __attribute__((weak));
extern "C" const char tm_dynamic_section[] __asm__("_DYNAMIC")
    __attribute__((weak, visibility("hidden")));
extern "C" const unsigned char tm_allocator_calls[];

#define TM_TABLE_SYMBOLS(X) \
  X(malloc)                 \
  X(free) X(calloc) X(realloc) X(aligned_alloc) X(posix_memalign) X(memalign) X(valloc) X(pvalloc)
#define TM_WEAK(name) ".weak " #name "\n"
#if defined(__x86_64__)
#define TM_CALL(name) "call " #name "\n"
#else
#define TM_CALL(name) "bl " #name "\n"
#endif
asm(TM_TABLE_SYMBOLS(TM_WEAK) ".pushsection .text.tm_allocator_calls,\"ax\"\n"
    "tm_allocator_calls:\n" TM_TABLE_SYMBOLS(TM_CALL) ".popsection\n");
#undef TM_CALL
#undef TM_WEAK
#undef TM_TABLE_SYMBOLS

namespace errors_internal {
namespace {

#if defined(__x86_64__)
constexpr entry call_length = 5;
#else
constexpr entry call_length = 4;
#endif

// Where the call `index` of the table goes: the entry itself; 0 for one the
// program does not link.
entry called_by_table(int index) {
  const entry call =
      reinterpret_cast<entry>(tm_allocator_calls) + call_length * static_cast<entry>(index);
#if defined(__x86_64__)
  std::int32_t offset;
  std::memcpy(&offset, reinterpret_cast<const void*>(call + 1), sizeof offset);
  const entry target = call + call_length + static_cast<entry>(static_cast<std::intptr_t>(offset));
#else
  std::uint32_t instruction;
  std::memcpy(&instruction, reinterpret_cast<const void*>(call), sizeof instruction);
  const auto offset = static_cast<std::int32_t>(instruction << 6) >> 4;
  const entry target = call + static_cast<entry>(static_cast<std::intptr_t>(offset));
#endif
  return target == 0 ? 0 : through_linkage_stub(target);
}

const allocator_entries& entries() noexcept {
  static const allocator_entries all = [] {
    allocator_entries found{};
    const bool dynamic = tm_dynamic_section != nullptr;
    int in_table = 0;
    for (int i = 0; i < entry_count; ++i) {
      entry e = 0;
      if (dynamic) e = reinterpret_cast<entry>(tm_find_symbol(nullptr, entry_symbols[i].name));
      if (entry_symbols[i].in_table) {
        if (e == 0) e = called_by_table(in_table);
        ++in_table;
      }
      (i < c_entries ? found.c[i] : found.cxx[i - c_entries]) = e;
    }
    return found;
  }();
  return all;
}

template <std::size_t N>
bool is_one_of(entry e, const entry (&set)[N]) {
  for (const entry s : set) {
    if (e == s) return true;
  }
  return false;
}

// Where the C library's entries jump when they leave their frame for a
// worker by a tail call (memalign, valloc and pvalloc do, for instance):
// found once, on the first need, by reading each entry's code up to where
// the unwind tables say its function ends.
struct tail_call_targets {
  static constexpr int capacity = 64;
  entry targets[capacity];
  int count = 0;
};

void note_target(std::uintptr_t target, void* data) {
  auto& found = *static_cast<tail_call_targets*>(data);
  for (int i = 0; i < found.count; ++i) {
    if (found.targets[i] == target) return;
  }
  if (found.count < tail_call_targets::capacity) found.targets[found.count++] = target;
}

// Where the function that holds the code at `at` starts, by the unwind
// tables; 0 for code they do not cover. (The unwinder's lookup takes its
// address for a return address, and looks at the byte before it.)
entry function_holding(entry at) {
  return reinterpret_cast<entry>(_Unwind_FindEnclosingFunction(reinterpret_cast<void*>(at + 1)));
}

// The end of the function that starts at `start`: the first place, in
// steps of 4 bytes, that the unwind tables give to no function or to
// another.
entry function_end(entry start) {
  constexpr entry step = 4;
  constexpr entry longest = 64 * 1024;
  entry at = start + step;
  while (at < start + longest && function_holding(at) == start) at += step;
  return at;
}

const tail_call_targets& targets_of_the_entries() noexcept {
  static const tail_call_targets all = [] {
    tail_call_targets found;
    for (const entry e : entries().c) {
      // A function of its own, not a linkage stub or code the unwind tables
      // do not cover.
      if (function_holding(e) != e) continue;
      for_each_jump_out(e, function_end(e), &note_target, &found);
    }
    return found;
  }();
  return all;
}

bool is_tail_call_target(entry start) {
  const tail_call_targets& all = targets_of_the_entries();
  for (int i = 0; i < all.count; ++i) {
    if (all.targets[i] == start) return true;
  }
  return false;
}

// The search of the faulting calls for the allocator.
struct allocator_search {
  bool inside = false;
  bool first = true;
  entry callee = 0;  // where the frame below the one visited starts
};

// A frame is the allocator's when it starts at one of the C library's
// entries, or at a worker that one of them jumps to by a tail call, leaving
// no frame of its own. The call that entered an entry names it too: the call
// in the frame above, whose target the code before the return address gives
// (when the instruction names it). An operator new or delete counts there
// unless the frame below is its own (a replacement of the program's own that
// faulted in its own code).
bool is_allocator_frame(_Unwind_Context* frame, void* data) {
  auto& search = *static_cast<allocator_search*>(data);
  const allocator_entries& all = entries();
  const auto start = static_cast<entry>(_Unwind_GetRegionStart(frame));
  if (start != 0 && (is_one_of(start, all.c) || is_tail_call_target(start))) search.inside = true;
  if (!search.first && !search.inside) {
    const entry target = call_target_before(static_cast<entry>(_Unwind_GetIP(frame)));
    search.inside = target != 0 && (is_one_of(target, all.c) ||
                                    (is_one_of(target, all.cxx) && target != search.callee));
  }
  search.first = false;
  search.callee = start;
  return !search.inside;
}
// Reading an exception table: the values of its encodings.
class table_reader {
 public:
  explicit table_reader(const unsigned char* at) : at_(at) {}

  std::uint64_t uleb128() {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      const unsigned char byte = *at_++;
      if (shift < 64) value |= std::uint64_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) return value;
    }
  }

  std::int64_t sleb128() {
    std::uint64_t value = 0;
    int shift = 0;
    unsigned char byte;
    do {
      byte = *at_++;
      if (shift < 64) value |= std::uint64_t{byte & 0x7Fu} << shift;
      shift += 7;
    } while ((byte & 0x80) != 0);
    if (shift < 64 && (byte & 0x40) != 0) value |= ~std::uint64_t{0} << shift;
    return static_cast<std::int64_t>(value);
  }

  // A value of `encoding` (a pointer encoding of the unwind tables); false
  // for one this reader does not know.
  bool encoded(unsigned char encoding, std::uint64_t& value) {
    const auto* field = at_;
    switch (encoding & 0x0F) {
      case 0x00:
        value = fixed<std::uint64_t>();
        break;
      case 0x01:
        value = uleb128();
        break;
      case 0x02:
        value = fixed<std::uint16_t>();
        break;
      case 0x03:
        value = fixed<std::uint32_t>();
        break;
      case 0x04:
        value = fixed<std::uint64_t>();
        break;
      case 0x09:
        value = static_cast<std::uint64_t>(sleb128());
        break;
      case 0x0A:
        value = static_cast<std::uint64_t>(std::int64_t{fixed<std::int16_t>()});
        break;
      case 0x0B:
        value = static_cast<std::uint64_t>(std::int64_t{fixed<std::int32_t>()});
        break;
      case 0x0C:
        value = fixed<std::uint64_t>();
        break;
      default:
        return false;
    }
    if ((encoding & 0x70) == 0x10) value += reinterpret_cast<std::uintptr_t>(field);  // pc-relative
    return true;
  }

  template <typename T>
  T fixed() {
    T value;
    std::memcpy(&value, at_, sizeof value);
    at_ += sizeof value;
    return value;
  }

  const unsigned char* at() const { return at_; }
  void skip(std::uint64_t bytes) { at_ += bytes; }

 private:
  const unsigned char* at_;
};

constexpr unsigned char omitted = 0xFF;

// An entry of an exception table's call-site table: the code it covers, by
// offsets from the function's start, its landing pad's offset and action.
struct site_entry {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::uint64_t landing_pad = 0;
  std::uint64_t action = 0;
};

// Where an instruction lies in a call-site table: the entry that lists it,
// or else the entry right before it and where the one right after it starts.
struct site_lookup {
  bool listed = false;
  site_entry holding;
  bool has_previous = false;
  site_entry previous;
  std::uint64_t next_start = ~std::uint64_t{0};
};

// The parts of an exception table: where its landing pads are counted from,
// its type table (which ends where the field says), its call-site table and
// its action table, which follows the call sites.
struct exception_table {
  bool landing_pads_from_function = true;
  unsigned char type_encoding = omitted;
  const unsigned char* types_end = nullptr;
  unsigned char site_encoding = omitted;
  const unsigned char* sites = nullptr;
  const unsigned char* actions = nullptr;
};

exception_table read_exception_table(const unsigned char* lsda) {
  exception_table parts;
  std::uint64_t ignored = 0;
  const unsigned char landing_pad_base = *lsda;
  table_reader table(lsda + 1);
  parts.landing_pads_from_function = landing_pad_base == omitted;
  if (!parts.landing_pads_from_function) table.encoded(landing_pad_base, ignored);
  parts.type_encoding = *table.at();
  table = table_reader(table.at() + 1);
  if (parts.type_encoding != omitted) {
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

// The size of a type table entry of `encoding`; 0 for one this reader does
// not know.
std::size_t type_entry_size(unsigned char encoding) {
  switch (encoding & 0x0F) {
    case 0x00:
    case 0x04:
    case 0x0C:
      return 8;
    case 0x03:
    case 0x0B:
      return 4;
    case 0x02:
    case 0x0A:
      return 2;
    default:
      return 0;
  }
}

// Whether every catch clause of the action chain that starts at `action`
// (1 and up) names a type: none catches everything (a null type), and none
// is a filter of the types a function's throw list lets through.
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
      if (!type.encoded(parts.type_encoding & 0x0F, raw) || raw == 0) return false;
    }
    if (next == 0) return true;
    record = next_field + next;
  }
  return false;
}

// Whether the call-site table of the exception table `lsda`, of the
// function that starts at `start`, lists the instruction at `pc`; `action`
// gets its listing's action (0 for clean-ups alone), and `landing_pad` its
// landing pad's offset (0 for none).
bool lists_site(const unsigned char* lsda, entry start, entry pc, std::uint64_t& action,
                std::uint64_t& landing_pad) {
  site_lookup found;
  if (!look_up_site(read_exception_table(lsda), start, pc, found) || !found.listed) return false;
  action = found.holding.action;
  landing_pad = found.holding.landing_pad;
  return true;
}

// Where the landing pad of `e`, in the function that starts at `start`,
// runs its code: a compiler may give each call a landing pad of its own that
// only jumps to the one they share. 0 for none.
std::uint64_t landing_pad_code(entry start, const site_entry& e) {
  return e.landing_pad == 0 ? 0 : through_jumps(start + e.landing_pad);
}

struct listing_search {
  entry site;  // the instruction looked up
  call_site_listing found;
};

bool note_listing(_Unwind_Context* frame, void* data) {
  auto& search = *static_cast<listing_search*>(data);
  const auto* lsda = static_cast<const unsigned char*>(_Unwind_GetLanguageSpecificData(frame));
  call_site_listing& found = search.found;
  found.function = static_cast<entry>(_Unwind_GetRegionStart(frame));
  found.has_table = lsda != nullptr;
  if (lsda == nullptr) return false;
  const exception_table parts = read_exception_table(lsda);
  site_lookup site;
  if (!look_up_site(parts, found.function, search.site, site)) return false;
  found.listed = site.listed;
  if (site.listed) {
    found.landing_pad = landing_pad_code(found.function, site.holding);
    found.action = site.holding.action;
    found.entry_start = found.function + site.holding.start;
    if (parts.landing_pads_from_function && site.holding.landing_pad != 0) {
      found.landing_pad_entry = found.function + site.holding.landing_pad;
    }
    found.catches_by_type_alone =
        site.holding.action == 0 || catches_by_type_alone(parts, site.holding.action);
  } else {
    found.between_entries = site.has_previous && site.next_start != ~std::uint64_t{0};
    found.previous_landing_pad = landing_pad_code(found.function, site.previous);
    found.previous_action = site.previous.action;
    found.next_entry_start = found.function + site.next_start;
  }
  return false;
}

// The listing of `site`, in the function that faulted at `pc`.
call_site_listing search_listing(const void* pc, const void* site) {
  listing_search search{reinterpret_cast<entry>(site), {}};
  walk_faulting_calls(pc, 1, &note_listing, &search);
  return search.found;
}

// The search of the frames above a fault for the first one with an
// exception table, and whether that table lists its call.
struct way_out_search {
  bool first = true;
  bool listed = true;
};

bool note_way_out(_Unwind_Context* frame, void* data) {
  auto& search = *static_cast<way_out_search*>(data);
  if (search.first) {
    search.first = false;
    return true;
  }
  const auto* lsda = static_cast<const unsigned char*>(_Unwind_GetLanguageSpecificData(frame));
  if (lsda == nullptr) return true;
  int before_instruction = 0;
  const entry ip = static_cast<entry>(_Unwind_GetIPInfo(frame, &before_instruction));
  std::uint64_t action = 0, landing_pad = 0;
  search.listed = lists_site(lsda, static_cast<entry>(_Unwind_GetRegionStart(frame)),
                             ip - (before_instruction == 0 ? 1 : 0), action, landing_pad);
  return false;
}

// The unwind tables' description of a function's frame: where the common
// information's and the function's own instructions lie, and how they
// count code and data.
struct frame_description {
  entry start = 0;
  const unsigned char* initial = nullptr;
  const unsigned char* initial_end = nullptr;
  const unsigned char* instructions = nullptr;
  const unsigned char* instructions_end = nullptr;
  std::uint64_t code_alignment = 1;
  std::int64_t data_alignment = 1;
  unsigned char address_encoding = 0;
  bool has_augmentation_data = false;
};

// The bases the unwinder's lookup of a function's description fills in.
struct description_bases {
  void* text;
  void* data;
  void* function;
};

}  // namespace
}  // namespace errors_internal

extern "C" const unsigned char* tm_find_description(
    void* pc, errors_internal::description_bases* bases) __asm__("_Unwind_Find_FDE");

namespace errors_internal {
namespace {

// The length field of an entry of the tables: where the entry's content
// starts and ends. False for the 64-bit form, which no code here has.
bool entry_bounds(const unsigned char* at, const unsigned char*& content,
                  const unsigned char*& end) {
  std::uint32_t length;
  std::memcpy(&length, at, sizeof length);
  if (length == 0xFFFFFFFF) return false;
  content = at + sizeof length;
  end = content + length;
  return true;
}

// Reads the common information `cie` into `description`: its alignments,
// the encoding of addresses and its initial instructions.
bool read_common_information(const unsigned char* cie, frame_description& description) {
  const unsigned char* content = nullptr;
  const unsigned char* end = nullptr;
  if (!entry_bounds(cie, content, end)) return false;
  table_reader reader(content + sizeof(std::uint32_t));  // past its identifier
  const auto version = reader.fixed<std::uint8_t>();
  const auto* augmentation = reinterpret_cast<const char*>(reader.at());
  const std::size_t augmentation_length = std::strlen(augmentation);
  reader.skip(augmentation_length + 1);
  if (augmentation[0] != '\0' && augmentation[0] != 'z') return false;
  description.code_alignment = reader.uleb128();
  description.data_alignment = reader.sleb128();
  if (version == 1) {
    reader.fixed<std::uint8_t>();
  } else {
    reader.uleb128();
  }
  description.has_augmentation_data = augmentation[0] == 'z';
  if (description.has_augmentation_data) {
    const std::uint64_t data_length = reader.uleb128();
    table_reader data(reader.at());
    for (const char* c = augmentation + 1; *c != '\0'; ++c) {
      std::uint64_t ignored = 0;
      if (*c == 'R') {
        description.address_encoding = data.fixed<std::uint8_t>();
      } else if (*c == 'L') {
        data.fixed<std::uint8_t>();
      } else if (*c == 'P') {
        if (!data.encoded(data.fixed<std::uint8_t>(), ignored)) return false;
      } else if (*c != 'S' && *c != 'B' && *c != 'G') {
        return false;
      }
    }
    reader.skip(data_length);
  }
  description.initial = reader.at();
  description.initial_end = end;
  return true;
}

// The description of the function that holds the code at `pc`.
bool find_frame_description(const void* pc, frame_description& description) {
  description_bases bases{};
  const unsigned char* fde = tm_find_description(const_cast<void*>(pc), &bases);
  const unsigned char* content = nullptr;
  const unsigned char* end = nullptr;
  if (fde == nullptr || !entry_bounds(fde, content, end)) return false;
  std::uint32_t to_cie;
  std::memcpy(&to_cie, content, sizeof to_cie);
  if (!read_common_information(content - to_cie, description)) return false;
  description.start = reinterpret_cast<entry>(bases.function);
  table_reader reader(content + sizeof to_cie);
  std::uint64_t ignored = 0;
  if (!reader.encoded(description.address_encoding, ignored) ||
      !reader.encoded(description.address_encoding & 0x0F, ignored)) {
    return false;
  }
  if (description.has_augmentation_data) reader.skip(reader.uleb128());
  description.instructions = reader.at();
  description.instructions_end = end;
  return true;
}

// A rule of the unwind tables: how the caller's value of a register, or the
// frame's address, is found. Two rules are the same when their kind and
// operands are.
struct rule {
  unsigned char kind = 0;  // the instruction that set it; 0 for the initial one
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  bool operator==(const rule&) const = default;
};

// The registers whose rules are kept: the general and the vector registers
// of each processor the layer knows.
constexpr std::uint64_t tracked_registers = 128;

// A row of the unwind tables: the rules at one instruction.
struct frame_row {
  rule frame_address;
  rule registers[tracked_registers];
  bool return_address_signed = false;
  bool operator==(const frame_row&) const = default;
};

// How deep remembered rows nest; compilers use one level.
constexpr int remembered_rows = 4;

// Runs the instructions from `at` to `end` on `row`, up to the last one
// that applies at `pc`; `initial` is the row the common information leaves
// (what a restore puts back). False for an instruction this reader does not
// know, or a register it does not keep.
bool run_instructions(const frame_description& description, const unsigned char* at,
                      const unsigned char* end, entry pc, const frame_row& initial,
                      frame_row& row) {
  frame_row remembered[remembered_rows];
  int depth = 0;
  entry location = description.start;
  table_reader reader(at);
  const auto advance = [&](std::uint64_t delta) {
    location += delta * description.code_alignment;
    return location <= pc;
  };
  const auto set = [&](std::uint64_t reg, unsigned char kind, std::uint64_t first) {
    if (reg >= tracked_registers) return false;
    row.registers[reg] = {kind, first, 0};
    return true;
  };
  const auto factored = [&](std::int64_t offset) {
    return static_cast<std::uint64_t>(offset * description.data_alignment);
  };
  while (reader.at() < end) {
    const auto op = reader.fixed<std::uint8_t>();
    const unsigned char low = op & 0x3F;
    bool known = true;
    switch (op & 0xC0) {
      case 0x40:
        if (!advance(low)) return true;
        continue;
      case 0x80:
        if (!set(low, 0x05, factored(static_cast<std::int64_t>(reader.uleb128())))) return false;
        continue;
      case 0xC0:
        row.registers[low] = initial.registers[low];
        continue;
      default:
        break;
    }
    std::uint64_t reg = 0, value = 0;
    switch (op) {
      case 0x00:  // nop
        break;
      case 0x2E:  // the arguments' size, which changes no rule
        reader.uleb128();
        break;
      case 0x01:  // set_loc
        if (!reader.encoded(description.address_encoding, value)) return false;
        if (value > pc) return true;
        location = value;
        break;
      case 0x02:
        if (!advance(reader.fixed<std::uint8_t>())) return true;
        break;
      case 0x03:
        if (!advance(reader.fixed<std::uint16_t>())) return true;
        break;
      case 0x04:
        if (!advance(reader.fixed<std::uint32_t>())) return true;
        break;
      case 0x05:  // offset_extended
      case 0x14:  // val_offset
        reg = reader.uleb128();
        known = set(reg, op, factored(static_cast<std::int64_t>(reader.uleb128())));
        break;
      case 0x11:  // offset_extended_sf
      case 0x15:  // val_offset_sf
        reg = reader.uleb128();
        known = set(reg, op == 0x11 ? 0x05 : 0x14, factored(reader.sleb128()));
        break;
      case 0x2F:  // negative offset_extended
        reg = reader.uleb128();
        known = set(reg, 0x05, factored(-static_cast<std::int64_t>(reader.uleb128())));
        break;
      case 0x06:  // restore_extended
        reg = reader.uleb128();
        known = reg < tracked_registers;
        if (known) row.registers[reg] = initial.registers[reg];
        break;
      case 0x07:  // undefined
      case 0x08:  // same_value
        known = set(reader.uleb128(), op, 0);
        break;
      case 0x09:  // register
        reg = reader.uleb128();
        known = set(reg, op, reader.uleb128());
        break;
      case 0x10:  // expression
      case 0x16:  // val_expression
        reg = reader.uleb128();
        known = set(reg, op, reinterpret_cast<std::uintptr_t>(reader.at()));
        reader.skip(reader.uleb128());
        break;
      case 0x0A:  // remember_state
        if (depth == remembered_rows) return false;
        remembered[depth++] = row;
        break;
      case 0x0B:  // restore_state
        if (depth == 0) return false;
        row = remembered[--depth];
        break;
      case 0x0C:  // def_cfa
        reg = reader.uleb128();
        row.frame_address = {0x0C, reg, reader.uleb128()};
        break;
      case 0x12:  // def_cfa_sf
        reg = reader.uleb128();
        row.frame_address = {0x0C, reg, factored(reader.sleb128())};
        break;
      case 0x0D:  // def_cfa_register
        row.frame_address = {0x0C, reader.uleb128(), row.frame_address.second};
        break;
      case 0x0E:  // def_cfa_offset
        row.frame_address = {0x0C, row.frame_address.first, reader.uleb128()};
        break;
      case 0x13:  // def_cfa_offset_sf
        row.frame_address = {0x0C, row.frame_address.first, factored(reader.sleb128())};
        break;
      case 0x0F:  // def_cfa_expression
        row.frame_address = {0x0F, reinterpret_cast<std::uintptr_t>(reader.at()), 0};
        reader.skip(reader.uleb128());
        break;
      case 0x2D:  // the return address's signing state (64-bit ARM)
        row.return_address_signed = !row.return_address_signed;
        break;
      default:
        return false;
    }
    if (!known) return false;
  }
  return true;
}

// The row of `description` at `pc`.
bool row_at(const frame_description& description, entry pc, frame_row& row) {
  row = frame_row{};
  if (!run_instructions(description, description.initial, description.initial_end, ~entry{0},
                        frame_row{}, row)) {
    return false;
  }
  const frame_row initial = row;
  return run_instructions(description, description.instructions, description.instructions_end, pc,
                          initial, row);
}

}  // namespace

bool has_exception_table(const void* pc) noexcept {
  return search_listing(pc, pc).has_table;
}

bool exception_table_catches_at(const void* pc, const void* site) noexcept {
  const call_site_listing found = search_listing(pc, site);
  return found.listed && found.action != 0;
}

call_site_listing listing_at(const void* pc, const void* site) noexcept {
  return search_listing(pc, site);
}

bool lands_past_catches(const call_site_listing& origin, const call_site_listing& call) noexcept {
  if (origin.function != call.function || call.landing_pad_entry == 0 ||
      !call.catches_by_type_alone) {
    return false;
  }
  return origin.listed ? origin.action == 0 : origin.previous_action == 0;
}

// Frames the unwinder would leave without a table are looked at up to this
// depth; deeper, the way out counts as listed.
constexpr int way_out_depth = 64;

bool way_out_is_listed(const void* pc) noexcept {
  way_out_search search;
  walk_faulting_calls(pc, way_out_depth, &note_way_out, &search);
  return search.listed;
}

const void* next_call_in_function(const void* pc) noexcept {
  const auto at = reinterpret_cast<entry>(pc);
  const entry start = function_holding(at);
  if (start == 0) return nullptr;
  const entry call = next_call_after(
      at, function_end(start), [](entry target) { return function_holding(target) == target; });
  return reinterpret_cast<const void*>(call);
}

bool same_frame_at(const void* pc, const void* other) noexcept {
  frame_description at_pc, at_other;
  if (!find_frame_description(pc, at_pc) || !find_frame_description(other, at_other) ||
      at_pc.instructions != at_other.instructions) {
    return false;
  }
  frame_row row_at_pc, row_at_other;
  return row_at(at_pc, reinterpret_cast<entry>(pc), row_at_pc) &&
         row_at(at_other, reinterpret_cast<entry>(other), row_at_other) &&
         row_at_pc == row_at_other;
}

bool walk_faulting_calls(const void* pc, int limit, frame_visitor visit, void* data) noexcept {
  walk w{reinterpret_cast<std::uintptr_t>(pc), limit, visit, data, false};
  _Unwind_Backtrace(&visit_frame, &w);
  return w.found;
}

bool fault_interrupted_the_allocator(const void* pc) noexcept {
  allocator_search search;
  walk_faulting_calls(pc, allocator_depth, &is_allocator_frame, &search);
  return search.inside;
}

}  // namespace errors_internal
