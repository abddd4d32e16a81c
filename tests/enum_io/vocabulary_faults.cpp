// Compiled by vocabulary_faults.cmake, never built into the suite: each
// FAULT is a vocabulary whose list the build refuses, with one error that
// names the literal at fault.
#include "enum_io/enumeration_io.h"

#if FAULT == 1  // a literal that starts with an underscore
ENUM_IO_ENUMERATION(colour, colour_io, "colours:1", red, _green, blue);
#elif FAULT == 2  // two underscores in a row
ENUM_IO_ENUMERATION(colour, colour_io, "colours:1", red, dark__blue);
#elif FAULT == 3  // two underscores at the end
ENUM_IO_ENUMERATION(colour, colour_io, "colours:1", red__, blue);
#elif FAULT == 4  // a name twice, in another letter case
ENUM_IO_ENUMERATION(colour, colour_io, "colours:1", red, green, Green, blue);
#elif FAULT == 5  // a name twice: the final underscore is no part of it
ENUM_IO_ENUMERATION(colour, colour_io, "colours:1", red, blue, red_);
#elif FAULT == 6  // a list given as a string: a literal that starts with a digit
constexpr auto table = enum_io::make_name_table<"red, 7up, blue">();
#elif FAULT == 7  // no separating comma
constexpr auto table = enum_io::make_name_table<"red green, blue">();
#elif FAULT == 8  // a comma and no literal after it
constexpr auto table = enum_io::make_name_table<"red, green,">();
#elif FAULT == 9  // no literal at all
constexpr auto table = enum_io::make_name_table<"">();
#endif
