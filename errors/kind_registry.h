// The registry of error kinds: 37 chains keyed by an XOR hash of the full name.
#pragma once

#include <string_view>

#include "errors/errors.h"

namespace errors {

// The registry: the kinds entered by their full names, looked up by them.
class kind_registry {
 public:
  static constexpr int chain_count = 37;

  // Chain number 1..37 of a full name: XOR of its bytes, modulo 37, plus 1.
  static constexpr int chain_number(std::string_view full_name) {
    unsigned hash = 0;
    for (char c : full_name) hash ^= static_cast<unsigned char>(c);
    return static_cast<int>(hash % chain_count) + 1;
  }

  // Empties every chain.
  void clear();
  // Enters `kind` at the head of its chain.
  void enter(const error_kind& kind);
  // The registered kind with this full name (without terminator), or null.
  const error_kind* lookup(std::string_view full_name) const;
  // Head of chain `number` (1..37), or null.
  const error_kind* chain_head(int number) const { return heads_[number - 1]; }

 private:
  const error_kind* heads_[chain_count] = {};
};

// The process's registry.
kind_registry& registry();

// The first start-up step: empties the registry and enters the predefined
// kinds (abort signal, tasking, storage, program, numeric, constraint errors).
void register_predefined_kinds();
// Then the eight I/O kinds, status_error first.
void register_io_kinds();

// Call-stack capture setting; 0 (off) in this program.
extern int exception_tracebacks;

}  // namespace errors
