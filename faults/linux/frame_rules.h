// Reading the unwind tables' description of a function's frame (its common
// information and its own entry) and running its instructions to the rules
// at one instruction: where the frame's address is, and where the caller's
// value of each register is kept.
#pragma once

#include <cstdint>

#include "faults/linux/dwarf.h"

namespace faults_internal {

// The unwind tables' description of a function's frame: where the common
// information's and the function's own instructions lie, and how they
// count code and data.
struct frame_description {
  std::uintptr_t start = 0;
  const unsigned char* initial = nullptr;
  const unsigned char* initial_end = nullptr;
  const unsigned char* instructions = nullptr;
  const unsigned char* instructions_end = nullptr;
  std::uint64_t code_alignment = 1;
  std::int64_t data_alignment = 1;
  unsigned char address_encoding = 0;
  bool has_augmentation_data = false;
};

// A rule of the unwind tables: how the caller's value of a register, or the
// frame's address, is found. Two rules are the same when their kind and
// operands are.
enum class rule_kind : unsigned char {
  initial,           // as the common information left it, or none
  offset,            // saved at the frame's address plus `first`
  val_offset,        // the frame's address plus `first`
  undefined,         // not recoverable
  same_value,        // kept in its register
  in_register,       // kept in register `first`
  expression,        // saved where the expression at `first` says
  val_expression,    // the value of the expression at `first`
  register_offset,   // the frame's address: register `first` plus `second`
  frame_expression,  // the frame's address: the expression at `first`
};
struct rule {
  rule_kind kind = rule_kind::initial;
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

// Reads the description of the frame whose entry is at `fde`, of the
// function that starts at `start`, and of the common information it names,
// reading nothing outside `span` (the unwinder gives the entry's address
// alone: the entries' own lengths bound what is read then). False when it
// cannot be read: an entry that runs past its end or out of `span`, an
// augmentation or encoding this reader does not know.
bool read_frame_description(const unsigned char* fde, const table_span& span, std::uintptr_t start,
                            frame_description& description);

// The row of `description` at `pc`; false when its instructions cannot be
// run (one this reader does not know, a register it does not keep).
bool row_at(const frame_description& description, std::uintptr_t pc, frame_row& row);

}  // namespace faults_internal
