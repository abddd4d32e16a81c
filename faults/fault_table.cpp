// The fault table: each fault code's error kind and message, and the access
// violation rule.
#include <cstdint>

#include "errors/errors.h"
#include "faults/fault_handler.h"

namespace errors {
namespace {

constexpr const char* unhandled_signal = "unhandled signal";

// The page size the rule looks above a faulting address by.
constexpr std::uintptr_t rule_page_size = 4096;

}  // namespace

constinit const fault_row fault_table[fault_row_count] = {
    {fault_code::datatype_misalignment, &constraint_error, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {fault_code::single_step, &program_error, "EXCEPTION_SINGLE_STEP"},
    {fault_code::access_violation, nullptr, nullptr},  // the access violation rule
    {fault_code::noncontinuable_exception, &program_error, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {fault_code::invalid_disposition, &program_error, "EXCEPTION_INVALID_DISPOSITION"},
    {fault_code::array_bounds_exceeded, &constraint_error, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {fault_code::flt_denormal_operand, &constraint_error, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {fault_code::flt_divide_by_zero, &constraint_error, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {fault_code::flt_invalid_operation, &constraint_error, "EXCEPTION_FLT_INVALID_OPERATION"},
    {fault_code::flt_overflow, &constraint_error, "EXCEPTION_FLT_OVERFLOW"},
    {fault_code::flt_stack_check, &program_error, "EXCEPTION_FLT_STACK_CHECK"},
    {fault_code::flt_underflow, &constraint_error, "EXCEPTION_FLT_UNDERFLOW"},
    {fault_code::int_divide_by_zero, &constraint_error, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {fault_code::int_overflow, &constraint_error, "EXCEPTION_INT_OVERFLOW"},
    {fault_code::priv_instruction, &program_error, "EXCEPTION_PRIV_INSTRUCTION"},
    {fault_code::stack_overflow, &storage_error, "EXCEPTION_STACK_OVERFLOW"},
};

namespace {
// The rule's stack-overflow outcome.
constexpr fault_error access_taken_for_stack_overflow = {
    &storage_error, "stack overflow (or erroneous memory access)"};
}  // namespace

fault_error access_violation_error(const void* address) noexcept {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  // Unsigned arithmetic: an address in the last page wraps to the first,
  // which is never readable.
  if (a % 4 == 0 && address_is_readable(reinterpret_cast<const void*>(a + rule_page_size))) {
    return access_taken_for_stack_overflow;
  }
  return {&program_error, "EXCEPTION_ACCESS_VIOLATION"};
}

fault_error error_for_fault(fault_code code, const void* address) noexcept {
  if (code == fault_code::access_violation) return access_violation_error(address);
  for (const fault_row& row : fault_table) {
    if (row.code == code) return {row.kind, row.message};
  }
  return {&program_error, unhandled_signal};
}

}  // namespace errors
