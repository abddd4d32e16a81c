// The enumeration text I/O: an instance binds one enumeration type to its
// name table and reads and writes its values by name, in a text file, on
// the current input or output, or in a string.
//
// A vocabulary is declared once, with its literals listed once:
//
//   ENUM_IO_ENUMERATION(mysuit, suit_io, "marlow:21", clubs, diamonds, hearts, spades);
//
// declares `enum class mysuit`, stored in 8, 16 or 32 bits as the number of
// literals needs, its name table `mysuit_names`
// (built at compile time) and the instance `suit_io`, whose data_error
// messages name the place given ("a-tienio:59 instantiated at marlow:21").
// Nothing is built at start-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "enum_io/enumeration_aux.h"
#include "enum_io/fixed_string.h"
#include "enum_io/indexed_string.h"
#include "enum_io/name_table.h"
#include "errors/errors.h"
#include "errors/location.h"
#include "text_streams/text_file.h"

namespace enum_io {

// The text I/O of `Enum`, whose names are in `table` (a name_table), for an
// instance declared at `declared_at` ("unit:line").
template <typename Enum, const auto& table, fixed_string declared_at>
class enumeration_io {
  static_assert(std::is_enum_v<Enum> &&
                    (sizeof(Enum) == 1 || sizeof(Enum) == 2 || sizeof(Enum) == 4),
                "values are stored in 8, 16 or 32 bits");

 public:
  // The reading buffer: as long as the type's longest name.
  static constexpr int buffer_length = table.longest;
  // Where the instance is declared; its data_error messages name it: "a-tienio:59
  // instantiated at <place>" for a read from a file, "a-tienio:86 ..." for a
  // read from a string.
  static constexpr std::string_view place = declared_at.view();
  static constexpr const auto& names = table;

  // The width and letter case of a write that leaves them out, read at each
  // call.
  field default_width = 0;
  type_set default_setting = type_set::upper_case;

  // ---- Writing --------------------------------------------------------------

  // Writes the name of `item` to `file` at the left of a field of `width`
  // characters, in the letter case `set`; see enumeration_aux::put for the
  // errors.
  void put(text_streams::file_type file, Enum item, field width, type_set set) const {
    std::array<char, static_cast<std::size_t>(buffer_length)> room;
    enumeration_aux::put(file, image(item), width, set, room);
  }
  void put(text_streams::file_type file, Enum item, field width) const {
    put(file, item, width, default_setting);
  }
  void put(text_streams::file_type file, Enum item) const {
    put(file, item, default_width, default_setting);
  }
  // The same on the current output.
  void put(Enum item, field width, type_set set) const {
    put(text_streams::current_output(), item, width, set);
  }
  void put(Enum item, field width) const { put(item, width, default_setting); }
  void put(Enum item) const { put(item, default_width, default_setting); }
  // Writes the name of `item` at the left of `to`, blanks after it; a name
  // longer than `to` raises layout_error "a-tienau:165".
  void put(indexed_string to, Enum item, type_set set) const {
    enumeration_aux::puts(to, image(item), set);
  }
  void put(indexed_string to, Enum item) const { put(to, item, default_setting); }

  // ---- Reading --------------------------------------------------------------

  // Reads a name from `file` (see enumeration_aux::get_enum_lit for what is
  // skipped and consumed). A word that is no name of the type, or longer than
  // any, raises data_error "a-tienio:59 instantiated at <place>"; other errors pass unchanged.
  Enum get(text_streams::file_type file) const {
    std::array<char, static_cast<std::size_t>(buffer_length)> buf{};
    const enumeration_aux::enum_lit_read word =
        enumeration_aux::get_enum_lit(file, indexed_string(buf.data(), 1, buffer_length));
    if (word.length > buffer_length) refuse(file_read);
    // The scanner stored the word in upper case (a character literal as
    // written): it is compared with the names as it stands.
    const int pos =
        find_upper_name<table>(std::string_view(buf.data(), static_cast<std::size_t>(word.buflen)));
    if (pos < 0) refuse(file_read);
    return static_cast<Enum>(pos);
  }
  // The same on the current input.
  Enum get() const { return get(text_streams::current_input()); }
  // Reads the first name of `from`; `last` becomes the index of its last
  // character. A word that is no name raises data_error "a-tienio:86 instantiated at <place>";
  // the scanner's own errors pass unchanged. Nothing else is touched.
  Enum get(const_indexed_string from, int& last) const {
    const enumeration_aux::enum_lit_bounds word = enumeration_aux::scan_enum_lit(from);
    const Enum item = lookup(from.slice(word.start, word.stop).view(), string_read);
    last = word.stop;
    return item;
  }

 private:
  // The source unit of the instances' messages, and the places of a refused
  // read from a file and from a string.
  static constexpr const char* a_tienio = "a-tienio";
  static constexpr errors::location file_read{a_tienio, 59};
  static constexpr errors::location string_read{a_tienio, 86};

  [[noreturn]] static void refuse(errors::location read) {
    errors::raise_at(errors::data_error, read, place);
  }
  // The name of `item` in the table, not copied; a value outside the type
  // raises constraint_error "s-valenu index check failed".
  static std::string_view image(Enum item) {
    return table.checked_name(static_cast<int>(static_cast<std::underlying_type_t<Enum>>(item)));
  }
  // The value whose name `word` spells, looked up in place; an empty word or
  // one that spells no name raises data_error at `read`.
  static Enum lookup(std::string_view word, errors::location read) {
    const int pos = find_name<table>(word);
    if (pos < 0) refuse(read);
    return static_cast<Enum>(pos);
  }
};

}  // namespace enum_io

// Declares `enum class type { literals... }` in the narrowest unsigned type
// that holds its positions, its name table `type##_names` and its text I/O
// `instance`, declared at `place`, at namespace scope: at block or class
// scope the declaration fails with one error, on the line of the macro that
// says so. A literal may end in one underscore, which its name leaves out,
// so that a keyword or a macro's name can be a name ("delete_" is named
// "DELETE"). The list reaches the table builder as the
// character array `type##_literals::text`, which no template argument copies
// (and which may be longer than the 65,536 characters the standard promises).
// clang-format off
#define ENUM_IO_ENUMERATION(type, instance, place, ...)                               \
  extern "C++" { /* ENUM_IO_ENUMERATION: at namespace scope only, not in a function or class */ \
  _Pragma("GCC diagnostic push")                                                      \
  _Pragma("GCC diagnostic ignored \"-Woverlength-strings\"")                          \
  struct type##_literals {                                                            \
    static constexpr char text[] = #__VA_ARGS__;                                      \
  };                                                                                  \
  _Pragma("GCC diagnostic pop")                                                       \
  inline constexpr auto type##_names = ::enum_io::make_name_table<type##_literals>(); \
  enum class type : ::enum_io::position_for<type##_names.count>{__VA_ARGS__};         \
  inline constinit ::enum_io::enumeration_io<type, type##_names, place> instance {};  \
  } static_assert(true, "")
// clang-format on
