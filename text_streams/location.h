// Location messages: the source units they name, and the one way the text
// streams and the layers above them raise at a unit and line.
//
// A location message is "unit:line" ("a-textio:409"), followed for a failed
// run-time check by the check's fixed text ("a-textio:901 explicit raise"),
// or inside an enumeration text I/O instance by the instance's place
// ("a-tienio:59 instantiated at marlow:22"). A line of 0 gives the unit alone
// ("enum_io range check failed").
#pragma once

#include <cstdint>
#include <string_view>

#include "errors/errors.h"

namespace text_streams {

// ORDER UNITS: the source units of the messages; unit_names in location.cpp
// follows this order.
enum class unit : std::uint8_t { a_textio, s_fileio, a_tigeau, a_tienau, a_tienio, enum_io };

// The unit's name as messages write it ("a-textio").
const char* unit_name(unit where);

// A place in a unit.
struct location {
  unit where;
  int line;
};

// The failed run-time checks these layers raise, numbered as in
// errors::check_failures.
enum class check : std::uint8_t {
  access = 0,          // "access check failed"
  explicit_raise = 4,  // "explicit raise"
  overflow = 10,       // "overflow check failed"
  range = 12,          // "range check failed"
};

// Raises `kind` with "unit:line".
[[noreturn]] void raise_at(const errors::error_kind& kind, location at);
// Raises `kind` with "unit:line instantiated at <instance_place>".
[[noreturn]] void raise_at(const errors::error_kind& kind, location at,
                           std::string_view instance_place);
// Raises the failed check's kind with "unit:line <the check's text>".
[[noreturn]] void raise_check_at(check which, location at);

}  // namespace text_streams
