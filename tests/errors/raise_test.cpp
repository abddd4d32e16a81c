// Tests of the error kinds, the registry and the ways of raising.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "errors/errors.h"
#include "errors/kind_registry.h"
#include "errors/location.h"
#include "tests/support/raises.h"

namespace {

using namespace errors;

// Runs `raise` and returns the error it threw.
template <typename Raise>
raised_error caught(Raise&& raise) {
  try {
    // The handler names raised_exception, which takes the abort signal as well as ordinary errors,
    // so the helper serves every kind. The record is returned by value and stays usable after the
    // exception object has gone.
    raise();
  } catch (const raised_exception& e) {
    return e.occurrence();
  }
  // Reached only when `raise` came back normally. ADD_FAILURE is used because a fatal assertion
  // cannot stand in a function that returns a value. The blank record returned next has a null id,
  // so callers must not take it for an error.
  ADD_FAILURE() << "nothing raised";
  return {};
}

struct kind_case {
  const error_kind* kind;
  const char* full_name;
  // The listed numbers fit the XOR of the name's bytes modulo 37, plus 1. TASKING_ERROR gives 74,
  // remainder 0, chain 1. NUMERIC_ERROR gives 76 and CONSTRAINT_ERROR gives 2, both with remainder
  // 2, so they share chain 3.
  int chain;
};

// Chain numbers worked out by hand from the XOR of each name's bytes.
constexpr kind_case kind_cases[] = {
    {&abort_signal, "_ABORT_SIGNAL", 11},
    {&tasking_error, "TASKING_ERROR", 1},
    {&storage_error, "STORAGE_ERROR", 21},
    {&program_error, "PROGRAM_ERROR", 10},
    {&numeric_error, "NUMERIC_ERROR", 3},
    {&constraint_error, "CONSTRAINT_ERROR", 3},
    {&status_error, "BASIS.IO_EXCEPTIONS.STATUS_ERROR", 5},
    {&mode_error, "BASIS.IO_EXCEPTIONS.MODE_ERROR", 20},
    {&name_error, "BASIS.IO_EXCEPTIONS.NAME_ERROR", 24},
    {&use_error, "BASIS.IO_EXCEPTIONS.USE_ERROR", 10},
    {&device_error, "BASIS.IO_EXCEPTIONS.DEVICE_ERROR", 9},
    {&end_error, "BASIS.IO_EXCEPTIONS.END_ERROR", 22},
    {&data_error, "BASIS.IO_EXCEPTIONS.DATA_ERROR", 1},
    {&layout_error, "BASIS.IO_EXCEPTIONS.LAYOUT_ERROR", 11},
};

TEST(error_kinds, have_full_names_lengths_and_chain_numbers) {
  for (const auto& c : kind_cases) {
    SCOPED_TRACE(c.full_name);
    EXPECT_STREQ(c.kind->full_name, c.full_name);
    // name_length is one more than the number of characters, 14 for the 13 of TASKING_ERROR. Code
    // that takes it for the length of the text would go one byte too far.
    EXPECT_EQ(c.kind->name_length, static_cast<int>(std::string(c.full_name).size()) + 1);
    EXPECT_EQ(kind_registry::chain_number(c.kind->name()), c.chain);
    // The abort signal alone carries this flag; it is the kind that catch-all handlers must let
    // pass.
    EXPECT_EQ(c.kind->not_handled_by_others, c.kind == &abort_signal);
    EXPECT_EQ(c.kind->import_code, 0);
    EXPECT_EQ(c.kind->raise_hook, nullptr);
    EXPECT_EQ(c.kind->lang, abort_signal.lang);
  }
}

TEST(kind_registry, finds_every_registered_kind_by_name) {
  // The order matters: registering the predefined kinds empties the chains first, so the opposite
  // order would lose the I/O kinds. The registry outlives a single test, so each test that reads
  // it registers afresh.
  register_predefined_kinds();
  register_io_kinds();
  for (const auto& c : kind_cases) {
    SCOPED_TRACE(c.full_name);
    EXPECT_EQ(registry().lookup(c.full_name), c.kind);
  }
  // One name lacks its last letter and the other has a blank too many. A lookup neither matches a
  // prefix nor trims.
  EXPECT_EQ(registry().lookup("CONSTRAINT_ERRO"), nullptr);
  EXPECT_EQ(registry().lookup("CONSTRAINT_ERROR "), nullptr);
}

TEST(kind_registry, enters_later_kinds_at_the_head_of_a_shared_chain) {
  register_predefined_kinds();
  register_io_kinds();
  // The link to the next kind is a field of the kind itself, so a kind can be in one chain at a
  // time. CONSTRAINT_ERROR, registered after NUMERIC_ERROR, stands before it, and a null link ends
  // the chain.
  EXPECT_EQ(registry().chain_head(3), &constraint_error);
  EXPECT_EQ(constraint_error.htable_ptr, &numeric_error);
  EXPECT_EQ(numeric_error.htable_ptr, nullptr);
  // Here the chain spans both registrations: DATA_ERROR from the I/O kinds goes in front of
  // TASKING_ERROR from the predefined ones.
  EXPECT_EQ(registry().chain_head(1), &data_error);
  EXPECT_EQ(data_error.htable_ptr, &tasking_error);
  EXPECT_EQ(registry().chain_head(10), &use_error);
  EXPECT_EQ(registry().chain_head(11), &layout_error);
  EXPECT_EQ(layout_error.htable_ptr, &abort_signal);
}

TEST(kind_registry, predefined_registration_empties_the_chains_first) {
  register_predefined_kinds();
  register_io_kinds();
  // Before this call chain 1 holds DATA_ERROR and then TASKING_ERROR; afterwards only the latter
  // can be found. The I/O kinds stay out of the registry until they are registered again.
  register_predefined_kinds();
  EXPECT_EQ(registry().lookup("BASIS.IO_EXCEPTIONS.DATA_ERROR"), nullptr);
  EXPECT_EQ(registry().lookup("TASKING_ERROR"), &tasking_error);
}

TEST(raise_exception, keeps_at_most_200_characters) {
  struct {
    int length;
    int kept;
  } cases[] = {{0, 0}, {1, 1}, {199, 199}, {200, 200}, {201, 200}, {1000, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text;
    // The letters run in a cycle, so a message cut at the wrong end or shifted by one character
    // would not compare equal, as a row of identical letters might.
    for (int i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    raised_error e = caught([&] { raise_exception(data_error, text); });
    EXPECT_EQ(e.id, &data_error);
    EXPECT_EQ(e.message(), text.substr(0, c.kept));
    // A raise also leaves its error in the current record, which must hold the same shortened
    // message as the thrown copy.
    EXPECT_EQ(current_error().message(), text.substr(0, c.kept));
  }
}

TEST(raise_exception, takes_catch_all_handlers_except_for_the_abort_signal) {
  EXPECT_THROW(raise_exception(program_error, "x"), error);
  EXPECT_THROW(raise_exception(abort_signal, "x"), abort_exception);
  bool taken_by_catch_all = false;
  try {
    // The inner handler stands for a catch-all and must not match. The outer one takes the signal
    // so that it does not leave the test, and checks that it is still the same kind.
    try {
      raise_exception(abort_signal, "");
    } catch (const error&) {
      taken_by_catch_all = true;
    }
  } catch (const raised_exception& e) {
    EXPECT_TRUE(e.is(abort_signal));
  }
  EXPECT_FALSE(taken_by_catch_all);
}

// `n` must not be negative: the cast would make it a huge size, which std::string refuses by
// throwing.
std::string repeated(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

// The line number goes in whole or not at all: 195 characters and ":1234" make exactly 200, while
// 196 would make 201, so the number is dropped. A text that is not empty needs room for its blank
// and at least one character, hence nothing of it after 199. Beyond that it is cut character by
// character: 196, a blank and three letters make 200.
TEST(raise_with_location_and_msg, cuts_the_message_at_200_characters) {
  struct {
    const char* what;
    std::string file;
    int line;
    // Null and empty differ: null adds nothing, while an empty text still adds the separating
    // blank.
    const char* text;
    std::string expected;
  } cases[] = {
      {"plain location", "a-textio", 409, nullptr, "a-textio:409"},
      {"location and text", "a-textio", 901, "explicit raise", "a-textio:901 explicit raise"},
      {"line 0 gives no colon", "a-textio", 0, "explicit raise", "a-textio explicit raise"},
      {"line 0 and no text", "EXCEPTION_INT_DIVIDE_BY_ZERO", 0, nullptr,
       "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {"empty text still gets the blank", "f", 7, "", "f:7 "},
      {"195 + :1234 fills 200, no text", repeated('f', 195), 1234, "xyz",
       repeated('f', 195) + ":1234"},
      {"196: no line number, blank and 3 of text", repeated('f', 196), 1234, "xyzw",
       repeated('f', 196) + " xyz"},
      {"198 before the text: blank and one character", repeated('f', 198), 0, "xyz",
       repeated('f', 198) + " x"},
      {"199 before the text: nothing of it", repeated('f', 199), 0, "xyz", repeated('f', 199)},
      {"200: nothing more", repeated('f', 200), 5, "xyz", repeated('f', 200)},
      {"file name cut at 200", repeated('f', 250), 5, "xyz", repeated('f', 200)},
      {"194 + :1234 leaves room for the blank", repeated('f', 194), 1234, "xyz",
       repeated('f', 194) + ":1234"},
      {"193 + :1234 then blank and one character", repeated('f', 193), 1234, "xyz",
       repeated('f', 193) + ":1234 x"},
      {"one-digit line at 198", repeated('f', 198), 7, "xyz", repeated('f', 198) + ":7"},
      {"one-digit line at 199 is dropped", repeated('f', 199), 7, "xyz", repeated('f', 199)},
      {"large line", "u", 2147483647, nullptr, "u:2147483647"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    raised_error e = caught(
        [&] { raise_with_location_and_msg(constraint_error, c.file.c_str(), c.line, c.text); });
    EXPECT_EQ(e.message(), c.expected);
    EXPECT_LE(e.msg_length, 200);
  }
}

TEST(raise_at, gives_the_location_and_the_instance_place_cut_at_200) {
  // With ":59" this fills the 200 characters exactly, leaving no room for a place. It is a named
  // variable because the table keeps its c_str(), which would dangle if taken from a temporary.
  const std::string long_unit = repeated('u', 197);
  struct {
    const char* what;
    const char* unit;
    int line;
    // An absent place leaves out the words " instantiated at " altogether; an empty one keeps
    // them. In the long case the location and these words take 11 + 17 = 28 characters, so 172 of
    // the place remain.
    std::optional<std::string> place;
    std::string expected;
  } cases[] = {
      {"no place", "a-textio", 409, std::nullopt, "a-textio:409"},
      {"line 0 gives the unit alone", "enum_io", 0, std::nullopt, "enum_io"},
      {"a place", "a-tienio", 59, "marlow:22", "a-tienio:59 instantiated at marlow:22"},
      {"an empty place is still a place", "a-tienio", 86, "", "a-tienio:86 instantiated at "},
      {"a long place is cut at 200", "a-tienio", 59, repeated('p', 300),
       "a-tienio:59 instantiated at " + repeated('p', 200 - 28)},
      {"no room for the place", long_unit.c_str(), 59, "marlow:22", long_unit + ":59"},
      {"a null unit is written as empty", nullptr, 12, std::nullopt, ":12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_RAISES(raise_at(data_error, {c.unit, c.line}, c.place), data_error, c.expected);
  }
}

TEST(raise_check_at, raises_the_named_check_with_its_kind_and_text) {
  EXPECT_RAISES(raise_check_at(check::explicit_raise, {"a-textio", 901}), constraint_error,
                "a-textio:901 explicit raise");
  // The text is the same as for check::explicit_raise, so only the kind tells the two checks
  // apart.
  EXPECT_RAISES(raise_check_at(check::program_explicit_raise, {"s-finmas", 94}), program_error,
                "s-finmas:94 explicit raise");
  EXPECT_RAISES(raise_check_at(check::restriction_violation, {"u", 1}), storage_error,
                "u:1 restriction violation");
  // A number past the table, from the first one on, names no check.
  for (const int past : {check_failure_count, 200, 255}) {
    SCOPED_TRACE(past);
    EXPECT_RAISES(raise_check_at(static_cast<check>(past), {"u", 1}), constraint_error,
                  "u:1 range check failed");
  }
}

TEST(raise, clears_the_record_fields) {
  // The current record is filled with leftovers first, because fields that were already zero would
  // not show that a raise resets them.
  current_error().pid = 7;
  current_error().num_tracebacks = 3;
  current_error().cleanup_flag = true;
  current_error().exception_raised = true;
  raised_error e = caught([] { raise_exception(end_error, "a-textio:409"); });
  EXPECT_EQ(current_error().pid, 0);
  EXPECT_EQ(current_error().num_tracebacks, 0);
  EXPECT_FALSE(current_error().cleanup_flag);
  EXPECT_FALSE(current_error().exception_raised);
  EXPECT_EQ(e.num_tracebacks, 0);
}

TEST(rcheck, raises_each_check_kind_with_its_text) {
  // The samples include both sides of each change of kind, 13/14 and 27/28. "explicit raise"
  // occurs under all three kinds, so the message alone would not identify the check.
  struct {
    rcheck_fn raiser;
    const error_kind* kind;
    const char* message;
  } cases[] = {
      {rcheck_00, &constraint_error, "u:1 access check failed"},
      {rcheck_03, &constraint_error, "u:1 divide by zero"},
      {rcheck_04, &constraint_error, "u:1 explicit raise"},
      {rcheck_06, &constraint_error, "u:1 invalid data"},
      {rcheck_10, &constraint_error, "u:1 overflow check failed"},
      {rcheck_12, &constraint_error, "u:1 range check failed"},
      {rcheck_13, &constraint_error, "u:1 tag check failed"},
      {rcheck_14, &program_error, "u:1 access before elaboration"},
      {rcheck_18, &program_error, "u:1 explicit raise"},
      {rcheck_19, &program_error, "u:1 finalize/adjust raised exception"},
      {rcheck_27, &program_error,
       "u:1 illegal use of remote access-to-class-wide type, see RM E.4(18)"},
      {rcheck_28, &storage_error, "u:1 empty storage pool"},
      {rcheck_29, &storage_error, "u:1 explicit raise"},
      {rcheck_32, &storage_error, "u:1 restriction violation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_RAISES(c.raiser("u", 1), *c.kind, c.message);
  }
}

TEST(rcheck, table_assigns_kinds_by_range) {
  for (int n = 0; n < check_failure_count; ++n) {
    SCOPED_TRACE(n);
    // Checks 0 to 13 are constraint errors, 14 to 27 program errors and the rest storage errors.
    // An entry inserted in the middle would shift the numbers after it and break these borders.
    const error_kind* expected = n <= 13   ? &constraint_error
                                 : n <= 27 ? &program_error
                                           : &storage_error;
    EXPECT_EQ(check_failures[n].kind, expected);
  }
}

TEST(raise_from_signal_handler, gives_the_text_alone) {
  EXPECT_RAISES(raise_from_signal_handler(constraint_error, "EXCEPTION_INT_DIVIDE_BY_ZERO"),
                constraint_error, "EXCEPTION_INT_DIVIDE_BY_ZERO");
}

TEST(reraise, keeps_kind_message_pid_and_call_stack) {
  raised_error kept = caught([] { raise_exception(layout_error, "a-tigeau:83"); });
  // A plain raise leaves these fields at zero, so they are set by hand to give reraise something
  // to keep.
  kept.pid = 4;
  kept.num_tracebacks = 2;
  kept.tracebacks[0] = reinterpret_cast<void*>(0x10);
  kept.tracebacks[1] = reinterpret_cast<void*>(0x20);
  // This overwrites the current record with another error, so the expectations below hold only if
  // reraise works from the record it is given.
  caught([] { raise_exception(data_error, "other"); });
  raised_error again = caught([&] { reraise(kept); });
  EXPECT_EQ(again.id, &layout_error);
  EXPECT_EQ(again.message(), "a-tigeau:83");
  EXPECT_EQ(again.pid, 4);
  ASSERT_EQ(again.num_tracebacks, 2);
  EXPECT_EQ(again.tracebacks[1], reinterpret_cast<void*>(0x20));
}

TEST(reraise, of_the_no_error_value_raises_as_the_queries_do) {
  // A record with a null id has no kind to throw, so a constraint error takes its place. The
  // number in its text differs from those of the three queries.
  EXPECT_RAISES(reraise(raised_error{}), constraint_error, "a-except:1105 explicit raise");
}

// A record filled by hand may hold any counts; a copy, the message and the
// information text keep within the record's room.
TEST(raised_error, clamps_counts_beyond_its_room) {
  struct {
    // The first two fields are the counts put in, the last two what must come out: 500 and 60 drop
    // to the room of 200 and 50, and negative counts become 0.
    std::int32_t msg_length, num_tracebacks;
    int message_size, traceback_count;
  } cases[] = {
      {500, 60, 200, 50},
      {-1, -5, 0, 0},
      {200, 50, 200, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg_length);
    raised_error source;
    source.id = &data_error;
    source.msg_length = c.msg_length;
    source.num_tracebacks = c.num_tracebacks;
    EXPECT_EQ(source.message().size(), static_cast<std::size_t>(c.message_size));
    EXPECT_EQ(source.traceback_count(), c.traceback_count);
    // Copying corrects the stored counts themselves, whereas the source keeps its bad ones and is
    // limited only when read.
    const raised_error copy = source;
    EXPECT_EQ(copy.msg_length, c.message_size);
    EXPECT_EQ(copy.num_tracebacks, c.traceback_count);
    const raised_exception thrown(source);
    // The view measures what() up to its terminating null. A fresh record is filled with blanks,
    // so no earlier null shortens the count.
    EXPECT_EQ(std::string_view(thrown.what()).size(), static_cast<std::size_t>(c.message_size));
    char info[information_capacity];
    EXPECT_LE(exception_information(source, info, information_capacity), information_capacity);
  }
}

TEST(raised_error, copies_only_the_valid_parts) {
  raised_error source;
  source.id = &data_error;
  source.msg_length = 3;
  // The 'z' lies beyond the message length of 3, as the second traceback lies beyond the count of
  // 1. The copy must show a blank and a null there instead of carrying them over.
  source.msg[0] = 'a', source.msg[1] = 'b', source.msg[2] = 'c', source.msg[3] = 'z';
  source.cleanup_flag = true;
  source.exception_raised = true;
  source.private_data = &source;
  source.num_tracebacks = 1;
  source.tracebacks[0] = &source;
  source.tracebacks[1] = &source;
  raised_error copy = source;
  EXPECT_EQ(copy.message(), "abc");
  EXPECT_EQ(copy.msg[3], ' ');
  // Of the remaining fields only cleanup_flag travels with a copy; exception_raised and
  // private_data start afresh.
  EXPECT_TRUE(copy.cleanup_flag);
  EXPECT_FALSE(copy.exception_raised);
  EXPECT_EQ(copy.private_data, nullptr);
  EXPECT_EQ(copy.tracebacks[0], &source);
  EXPECT_EQ(copy.tracebacks[1], nullptr);
}

TEST(raised_error, no_error_value_is_blank) {
  raised_error none;
  EXPECT_EQ(none.id, nullptr);
  EXPECT_EQ(none.msg_length, 0);
  // Reads the raw array, since message() would be empty at length 0 and show nothing of the
  // filling.
  EXPECT_EQ(std::string(none.msg, 200), std::string(200, ' '));
}

TEST(exception_queries, give_name_and_message) {
  raised_error e = caught([] { raise_exception(end_error, "a-textio:409"); });
  EXPECT_EQ(exception_name(e), "BASIS.IO_EXCEPTIONS.END_ERROR");
  EXPECT_EQ(exception_message(e), "a-textio:409");
}

TEST(exception_queries, fail_on_a_null_id) {
  raised_error none;
  char buffer[information_capacity];
  // Each query has its own number in the text, so the message shows which of them refused the
  // record.
  EXPECT_RAISES(exception_name(none), constraint_error, "a-except:766 explicit raise");
  EXPECT_RAISES(exception_message(none), constraint_error, "a-except:781 explicit raise");
  EXPECT_RAISES(exception_information(none, buffer, information_capacity), constraint_error,
                "a-except:796 explicit raise");
}

std::string information(const raised_error& e) {
  char buffer[information_capacity];
  // The result's length comes from the returned count, so the buffer need not end in a null.
  return std::string(
      buffer, static_cast<std::size_t>(exception_information(e, buffer, information_capacity)));
}

TEST(exception_information, lists_name_message_pid_and_call_stack) {
  raised_error e;
  e.id = &data_error;
  // An empty message, a zero PID and an empty call stack each leave out their whole line.
  EXPECT_EQ(information(e), "Exception name: BASIS.IO_EXCEPTIONS.DATA_ERROR\n");
  e.msg_length = 2;
  e.msg[0] = 'h', e.msg[1] = 'i';
  e.pid = 120;
  e.num_tracebacks = 3;
  e.tracebacks[0] = reinterpret_cast<void*>(0x401a2f);
  // The count decides how many addresses are listed, so a null one inside it is printed as 0x0 and
  // does not end the list.
  e.tracebacks[1] = reinterpret_cast<void*>(0x0);
  e.tracebacks[2] = reinterpret_cast<void*>(0xffffffffffffffffULL);
  EXPECT_EQ(information(e),
            "Exception name: BASIS.IO_EXCEPTIONS.DATA_ERROR\nMessage: hi\nPID: 120\n"
            "Call stack traceback locations:\n0x401a2f 0x0 0xffffffffffffffff\n");
  // For the abort signal both the name and the message are left out, though the record still holds
  // "hi".
  e.id = &abort_signal;
  EXPECT_EQ(information(e),
            "PID: 120\nCall stack traceback locations:\n0x401a2f 0x0 "
            "0xffffffffffffffff\n");
}

TEST(exception_information, fits_its_capacity_at_the_largest) {
  raised_error e;
  e.id = &layout_error;
  e.msg_length = 200;
  e.pid = 2147483647;
  e.num_tracebacks = max_tracebacks;
  // All bits set gives the longest address, 18 characters. With 50 of them the text comes to 49
  // for the name line, 210 for the message, 16 for the PID, 32 for the heading and 950 for the
  // addresses, 1257 in all. A longer kind name or more tracebacks adds to what
  // information_capacity must hold.
  for (auto& t : e.tracebacks) t = reinterpret_cast<void*>(~std::uintptr_t{0});
  std::string text = information(e);
  // Strictly less, because a text that filled the buffer could have been cut; the final newline
  // confirms that the end was written.
  EXPECT_LT(text.size(), static_cast<std::size_t>(information_capacity));
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
