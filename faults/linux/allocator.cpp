// Telling a fault inside the memory allocator by the faulting calls.
#include "faults/linux/allocator.h"

#include <unwind.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "faults/internal/calls.h"
#include "faults/linux/frames.h"

namespace faults_internal {
namespace {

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
}  // namespace faults_internal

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

namespace faults_internal {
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

}  // namespace

// The calls of the table are those of the symbols marked in_table, in order.
std::uintptr_t allocator_entry_in_table(const char* name) noexcept {
  int in_table = 0;
  for (const entry_symbol& symbol : entry_symbols) {
    if (!symbol.in_table) continue;
    if (std::strcmp(symbol.name, name) == 0) return called_by_table(in_table);
    ++in_table;
  }
  return 0;
}

namespace {

const allocator_entries& entries() noexcept {
  static const allocator_entries all = [] {
    allocator_entries found{};
    const bool dynamic = tm_dynamic_section != nullptr;
    for (int i = 0; i < entry_count; ++i) {
      entry e = 0;
      if (dynamic) e = reinterpret_cast<entry>(tm_find_symbol(nullptr, entry_symbols[i].name));
      if (e == 0) e = allocator_entry_in_table(entry_symbols[i].name);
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

}  // namespace

bool fault_interrupted_the_allocator(const void* pc) noexcept {
  allocator_search search;
  walk_faulting_calls(pc, allocator_depth, &is_allocator_frame, &search);
  return search.inside;
}

}  // namespace faults_internal
