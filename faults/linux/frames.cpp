// Walking the faulting code's calls from the fault handler, and finding
// each frame's exception table and unwind rules through the unwinder.
#include "faults/linux/frames.h"

#include <cstdint>

#include "faults/internal/calls.h"
#include "faults/linux/context.h"
#include "faults/linux/exception_table.h"
#include "faults/linux/frame_rules.h"

namespace faults_internal {
namespace {

using entry = std::uintptr_t;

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
  exception_table parts;
  site_lookup site;
  if (!read_exception_table(lsda, nullptr, parts) ||
      !look_up_site(parts, found.function, search.site, site)) {
    return false;
  }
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

// The caller of a frame under construction, as the unwinder sees it.
struct caller_state {
  int frames_seen = 0;
  std::uintptr_t stack_pointer = 0;
  std::uintptr_t return_address = 0;
  std::uintptr_t preserved[max_preserved_registers] = {};
};

// The unwinder gives a frame's context the stack pointer it had at its call
// as its CFA: the CFA of the frame it called.
bool note_caller(_Unwind_Context* frame, void* data) {
  auto& caller = *static_cast<caller_state*>(data);
  if (caller.frames_seen++ == 0) return true;
  caller.stack_pointer = static_cast<std::uintptr_t>(_Unwind_GetCFA(frame));
  caller.return_address = static_cast<std::uintptr_t>(_Unwind_GetIP(frame));
  for (int i = 0; i < preserved_registers.count; ++i) {
    caller.preserved[i] =
        static_cast<std::uintptr_t>(_Unwind_GetGR(frame, preserved_registers.dwarf[i]));
  }
  return false;
}

// The bases the unwinder's lookup of a function's description fills in.
struct description_bases {
  void* text;
  void* data;
  void* function;
};

}  // namespace
}  // namespace faults_internal

extern "C" const unsigned char* tm_find_description(
    void* pc, faults_internal::description_bases* bases) __asm__("_Unwind_Find_FDE");

namespace faults_internal {
namespace {

// The description of the function that holds the code at `pc`.
bool find_frame_description(const void* pc, frame_description& description) {
  description_bases bases{};
  const unsigned char* fde = tm_find_description(const_cast<void*>(pc), &bases);
  return fde != nullptr &&
         read_frame_description(fde, table_span{}, reinterpret_cast<entry>(bases.function),
                                description);
}

}  // namespace

// The unwinder's lookup takes its address for a return address, and looks at
// the byte before it.
entry function_holding(entry at) noexcept {
  return reinterpret_cast<entry>(_Unwind_FindEnclosingFunction(reinterpret_cast<void*>(at + 1)));
}

entry function_end(entry start) noexcept {
  constexpr entry step = 4;
  constexpr entry longest = 64 * 1024;
  entry at = start + step;
  while (at < start + longest && function_holding(at) == start) at += step;
  return at;
}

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

void leave_frame_under_construction(ucontext_t& context) noexcept {
  caller_state caller;
  if (!walk_faulting_calls(faulting_pc(context), 2, &note_caller, &caller) ||
      caller.return_address == 0) {
    return;
  }
  leave_for_call(context, caller.return_address, caller.stack_pointer, caller.preserved);
}

}  // namespace faults_internal
