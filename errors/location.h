// Location messages: a place in a source unit, the failed run-time checks,
// and the raises at a place.
//
// A location message is "unit:line" ("a-textio:409"), followed for a failed
// run-time check by the check's fixed text ("a-textio:901 explicit raise"),
// or inside an enumeration text I/O instance by the instance's place
// ("a-tienio:59 instantiated at marlow:22"). A line of 0 gives the unit alone
// ("enum_io range check failed"). Each layer names its own units beside the
// code that raises at them; the messages are built in raise.cpp alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "errors/errors.h"

namespace errors {

// A place in a unit; `unit` is the unit's name as messages write it (a null
// one is written as empty).
struct location {
  const char* unit;
  int line;
};

// ORDER CHECKS: the failed run-time checks, numbered as check_failures holds
// them (raise.cpp) and as rcheck_00 .. rcheck_32 name them.
enum class check : std::uint8_t {
  // constraint_error
  access,
  access_parameter_null,
  discriminant,
  divide_by_zero,
  explicit_raise,
  index,
  invalid_data,
  length,
  null_exception_id,
  null_exclusion,
  overflow,
  partition,
  range,
  tag,
  // program_error
  access_before_elaboration,
  accessibility,
  all_guards_closed,
  duplicated_entry_address,
  program_explicit_raise,
  finalize_adjust,
  implicit_return,
  misaligned_address,
  missing_return,
  overlaid_controlled,
  potentially_blocking,
  stubbed_subprogram,
  unchecked_union,
  remote_access,
  // storage_error
  empty_storage_pool,
  storage_explicit_raise,
  infinite_recursion,
  object_too_large,
  restriction_violation,
};

// The failed run-time checks: check number, kind and fixed text.
struct check_failure {
  const error_kind* kind;
  const char* text;
};
inline constexpr int check_failure_count = 33;
static_assert(static_cast<int>(check::restriction_violation) + 1 == check_failure_count);
extern const check_failure check_failures[check_failure_count];

// Raises `kind` with "unit:line", or with "unit:line instantiated at
// <instance_place>" when a place is given.
[[noreturn, gnu::noinline]] void raise_at(
    const error_kind& kind, location at,
    std::optional<std::string_view> instance_place = std::nullopt);

// Raises `kind` with "unit:line", as raise_at does, the error carrying
// `detail` as well (raised_exception::detail): what the caller knows that
// the message does not say, such as the path and the system's reason of a
// failed open. Where the detail finds no memory, the error carries none.
[[noreturn, gnu::noinline]] void raise_at_with_detail(const error_kind& kind, location at,
                                                      std::string_view detail);

// Raises the failed check's kind with "unit:line <the check's text>". The
// call stack (when captured) starts at `caller`, the return address into the
// code that failed the check; null gives the caller of raise_check_at. A
// value of `which` that names no check raises the range check.
[[noreturn, gnu::noinline]] void raise_check_at(check which, location at,
                                                const void* caller = nullptr);

// This layer's own unit: the checks of the queries on a raised error.
inline constexpr const char* a_except = "a-except";

}  // namespace errors

namespace errors_internal {

// The check raiser of check N. Never inlined, so that its return address is
// in the code that failed the check.
template <int N>
[[noreturn, gnu::noinline]] void rcheck(const char* unit, int line) {
  static_assert(N >= 0 && N < errors::check_failure_count);
  errors::raise_check_at(static_cast<errors::check>(N), {unit, line}, __builtin_return_address(0));
}

}  // namespace errors_internal

namespace errors {

// rcheck_NN(unit, line) raises check NN as raise_check_at does.
using rcheck_fn = void (*)(const char*, int);
inline constexpr rcheck_fn
    rcheck_00 = &errors_internal::rcheck<0>,
    rcheck_01 = &errors_internal::rcheck<1>, rcheck_02 = &errors_internal::rcheck<2>,
    rcheck_03 = &errors_internal::rcheck<3>, rcheck_04 = &errors_internal::rcheck<4>,
    rcheck_05 = &errors_internal::rcheck<5>, rcheck_06 = &errors_internal::rcheck<6>,
    rcheck_07 = &errors_internal::rcheck<7>, rcheck_08 = &errors_internal::rcheck<8>,
    rcheck_09 = &errors_internal::rcheck<9>, rcheck_10 = &errors_internal::rcheck<10>,
    rcheck_11 = &errors_internal::rcheck<11>, rcheck_12 = &errors_internal::rcheck<12>,
    rcheck_13 = &errors_internal::rcheck<13>, rcheck_14 = &errors_internal::rcheck<14>,
    rcheck_15 = &errors_internal::rcheck<15>, rcheck_16 = &errors_internal::rcheck<16>,
    rcheck_17 = &errors_internal::rcheck<17>, rcheck_18 = &errors_internal::rcheck<18>,
    rcheck_19 = &errors_internal::rcheck<19>, rcheck_20 = &errors_internal::rcheck<20>,
    rcheck_21 = &errors_internal::rcheck<21>, rcheck_22 = &errors_internal::rcheck<22>,
    rcheck_23 = &errors_internal::rcheck<23>, rcheck_24 = &errors_internal::rcheck<24>,
    rcheck_25 = &errors_internal::rcheck<25>, rcheck_26 = &errors_internal::rcheck<26>,
    rcheck_27 = &errors_internal::rcheck<27>, rcheck_28 = &errors_internal::rcheck<28>,
    rcheck_29 = &errors_internal::rcheck<29>, rcheck_30 = &errors_internal::rcheck<30>,
    rcheck_31 = &errors_internal::rcheck<31>, rcheck_32 = &errors_internal::rcheck<32>;

}  // namespace errors
