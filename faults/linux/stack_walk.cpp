// Walking the faulting code's calls from the fault handler.
#include "faults/linux/stack_walk.h"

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
constexpr int kAllocatorDepth = 32;

using entry = std::uintptr_t;

template <typename Function>
entry entry_of(Function* function) {
  return reinterpret_cast<entry>(function);
}

// The allocator's public entries: the C library's, and the C++ runtime's
// operator new and delete of every form. Taken as the program links them:
// a preloaded allocator's entries are the ones found.
struct allocator_entries {
  entry c[10];
  entry cxx[20];
};

const allocator_entries& entries() noexcept {
  using std::align_val_t, std::nothrow_t, std::size_t;
  static const allocator_entries all = {
      {
          entry_of(&std::malloc),
          entry_of(&std::free),
          entry_of(&std::calloc),
          entry_of(&std::realloc),
          entry_of(&::reallocarray),
          entry_of(&std::aligned_alloc),
          entry_of(&::posix_memalign),
          entry_of(&::memalign),
          entry_of(&::valloc),
          entry_of(&::pvalloc),
      },
      {
          entry_of(static_cast<void* (*)(size_t)>(&::operator new)),
          entry_of(static_cast<void* (*)(size_t)>(&::operator new[])),
          entry_of(static_cast<void* (*)(size_t, const nothrow_t&) noexcept>(&::operator new)),
          entry_of(static_cast<void* (*)(size_t, const nothrow_t&) noexcept>(&::operator new[])),
          entry_of(static_cast<void* (*)(size_t, align_val_t)>(&::operator new)),
          entry_of(static_cast<void* (*)(size_t, align_val_t)>(&::operator new[])),
          entry_of(static_cast<void* (*)(size_t, align_val_t, const nothrow_t&) noexcept>(
              &::operator new)),
          entry_of(static_cast<void* (*)(size_t, align_val_t, const nothrow_t&) noexcept>(
              &::operator new[])),
          entry_of(static_cast<void (*)(void*) noexcept>(&::operator delete)),
          entry_of(static_cast<void (*)(void*) noexcept>(&::operator delete[])),
          entry_of(static_cast<void (*)(void*, size_t) noexcept>(&::operator delete)),
          entry_of(static_cast<void (*)(void*, size_t) noexcept>(&::operator delete[])),
          entry_of(static_cast<void (*)(void*, align_val_t) noexcept>(&::operator delete)),
          entry_of(static_cast<void (*)(void*, align_val_t) noexcept>(&::operator delete[])),
          entry_of(static_cast<void (*)(void*, size_t, align_val_t) noexcept>(&::operator delete)),
          entry_of(
              static_cast<void (*)(void*, size_t, align_val_t) noexcept>(&::operator delete[])),
          entry_of(static_cast<void (*)(void*, const nothrow_t&) noexcept>(&::operator delete)),
          entry_of(static_cast<void (*)(void*, const nothrow_t&) noexcept>(&::operator delete[])),
          entry_of(static_cast<void (*)(void*, align_val_t, const nothrow_t&) noexcept>(
              &::operator delete)),
          entry_of(static_cast<void (*)(void*, align_val_t, const nothrow_t&) noexcept>(
              &::operator delete[])),
      },
  };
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
  static constexpr int kCapacity = 64;
  entry targets[kCapacity];
  int count = 0;
};

void note_target(std::uintptr_t target, void* data) {
  auto& found = *static_cast<tail_call_targets*>(data);
  for (int i = 0; i < found.count; ++i) {
    if (found.targets[i] == target) return;
  }
  if (found.count < tail_call_targets::kCapacity) found.targets[found.count++] = target;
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
  constexpr entry kStep = 4;
  constexpr entry kLongest = 64 * 1024;
  entry at = start + kStep;
  while (at < start + kLongest && function_holding(at) == start) at += kStep;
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

  const unsigned char* at() const { return at_; }

 private:
  template <typename T>
  T fixed() {
    T value;
    std::memcpy(&value, at_, sizeof value);
    at_ += sizeof value;
    return value;
  }

  const unsigned char* at_;
};

constexpr unsigned char kOmitted = 0xFF;

// Whether the call-site table of the exception table `lsda`, of the
// function that starts at `start`, lists the instruction at `pc`.
bool lists_site(const unsigned char* lsda, entry start, entry pc) {
  std::uint64_t ignored = 0;
  const unsigned char landing_pad_base = *lsda;
  table_reader table(lsda + 1);
  if (landing_pad_base != kOmitted && !table.encoded(landing_pad_base, ignored)) return false;
  const unsigned char type_encoding = *table.at();
  table = table_reader(table.at() + 1);
  if (type_encoding != kOmitted) table.uleb128();
  const unsigned char site_encoding = *table.at();
  table = table_reader(table.at() + 1);
  const std::uint64_t length = table.uleb128();
  const unsigned char* end = table.at() + length;
  const entry offset = pc - start;
  while (table.at() < end) {
    std::uint64_t site = 0, size = 0, landing_pad = 0;
    if (!table.encoded(site_encoding, site) || !table.encoded(site_encoding, size) ||
        !table.encoded(site_encoding, landing_pad)) {
      return false;
    }
    table.uleb128();                  // the action
    if (offset < site) return false;  // the table is in the order of the code
    if (offset < site + size) return true;
  }
  return false;
}

struct listing_search {
  entry pc;
  bool listed;
  entry cfa;
  bool has_table;
};

bool note_listing(_Unwind_Context* frame, void* data) {
  auto& search = *static_cast<listing_search*>(data);
  const auto* lsda = static_cast<const unsigned char*>(_Unwind_GetLanguageSpecificData(frame));
  search.has_table = lsda != nullptr;
  if (lsda != nullptr) {
    search.listed = lists_site(lsda, static_cast<entry>(_Unwind_GetRegionStart(frame)), search.pc);
  }
  search.cfa = static_cast<entry>(_Unwind_GetCFA(frame));
  return false;
}

listing_search search_listing(const void* pc) {
  listing_search search{reinterpret_cast<entry>(pc), false, 0, false};
  walk_faulting_calls(pc, 1, &note_listing, &search);
  return search;
}

}  // namespace

bool exception_table_lists(const void* pc) noexcept {
  return search_listing(pc).listed;
}

bool has_exception_table(const void* pc) noexcept {
  return search_listing(pc).has_table;
}

const void* next_call_in_function(const void* pc) noexcept {
  const auto at = reinterpret_cast<entry>(pc);
  const entry start = function_holding(at);
  if (start == 0) return nullptr;
  const entry call = next_call_after(
      at, function_end(start), [](entry target) { return function_holding(target) == target; });
  return reinterpret_cast<const void*>(call);
}

std::uintptr_t faulting_frame_cfa(const void* pc) noexcept {
  return search_listing(pc).cfa;
}

bool walk_faulting_calls(const void* pc, int limit, frame_visitor visit, void* data) noexcept {
  walk w{reinterpret_cast<std::uintptr_t>(pc), limit, visit, data, false};
  _Unwind_Backtrace(&visit_frame, &w);
  return w.found;
}

bool fault_interrupted_the_allocator(const void* pc) noexcept {
  allocator_search search;
  walk_faulting_calls(pc, kAllocatorDepth, &is_allocator_frame, &search);
  return search.inside;
}

}  // namespace errors_internal
