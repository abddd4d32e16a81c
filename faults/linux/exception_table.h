// Reading a function's exception table (its language-specific data): the
// call-site table, which lists the code that may raise with its landing pad
// and action, and the action chains, with the types their clauses name.
#pragma once

#include <cstdint>

#include "faults/linux/dwarf.h"

namespace faults_internal {

// What the exception table of a function says of one instruction: whether
// the function has a table, whether it lists the instruction, and the
// listing's landing pad (the address of the code it runs, past a landing pad
// that only jumps to another) and action (0 for none, and for clean-ups
// alone).
// Two listings with the same function, landing pad and action lie in the
// same try blocks with the same objects to destroy. An instruction the
// table does not list may lie between two of its entries: the landing pad
// and action of the one before, and where the one after starts.
struct call_site_listing {
  std::uintptr_t function = 0;  // where the function starts
  bool has_table = false;
  bool listed = false;
  std::uint64_t landing_pad = 0;
  std::uint64_t action = 0;
  std::uintptr_t entry_start = 0;  // of the entry that lists it
  // The landing pad as the table lists it, where the unwinder would enter
  // it (0 for none), and whether each catch clause of the action names a
  // type (no catch-all, no filter of a function's throw list).
  std::uintptr_t landing_pad_entry = 0;
  bool catches_by_type_alone = false;
  bool between_entries = false;
  std::uint64_t previous_landing_pad = 0;
  std::uint64_t previous_action = 0;
  std::uintptr_t next_entry_start = 0;
};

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
  unsigned char type_encoding = eh_pe_omit;
  const unsigned char* types_end = nullptr;
  unsigned char site_encoding = eh_pe_omit;
  const unsigned char* sites = nullptr;
  const unsigned char* actions = nullptr;
  const unsigned char* actions_end = nullptr;  // the type table's end; null when not known
};

// Reads the parts of the exception table at `lsda` into `parts`, reading
// nothing at or past `end` (null where the end is not known: the unwinder
// gives where a table starts alone). False for a table whose fields run
// past its end, or whose call sites or type table run past it.
bool read_exception_table(const unsigned char* lsda, const unsigned char* end,
                          exception_table& parts);

// Looks the instruction at `pc` up in the call-site table of the exception
// table `parts`, of the function that starts at `start`; false when the
// table cannot be read (an encoding this reader does not know, an entry that
// runs past the call-site table).
bool look_up_site(const exception_table& parts, std::uintptr_t start, std::uintptr_t pc,
                  site_lookup& found);

// Whether every catch clause of the action chain that starts at `action`
// (1 and up) names a type: none catches everything (a null type), and none
// is a filter of the types a function's throw list lets through. False too
// for a chain or a type entry that lies outside the table.
bool catches_by_type_alone(const exception_table& parts, std::uint64_t action);

// Whether the call-site table of the exception table `lsda`, of the
// function that starts at `start`, lists the instruction at `pc`; `action`
// gets its listing's action (0 for clean-ups alone), and `landing_pad` its
// landing pad's offset (0 for none).
bool lists_site(const unsigned char* lsda, std::uintptr_t start, std::uintptr_t pc,
                std::uint64_t& action, std::uint64_t& landing_pad);

}  // namespace faults_internal
