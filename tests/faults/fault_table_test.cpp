// Tests of the fault table and the access violation rule.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>

#include "errors/errors.h"
#include "faults/fault_handler.h"
#include "tests/faults/mapped_pages.h"

namespace {

using namespace errors;

// One row of the table below: the code handed to error_for_fault and the error expected back. The
// kind is matched by the address of the error_kind object, the message by its text.
struct fault_case {
  std::uint32_t code;
  const error_kind* kind;
  const char* message;
};

constexpr const char* unhandled_text = "unhandled signal";

// The access violation, 0xC0000005, has no row because its error also depends on the faulting
// address; the access_violation_rule test covers it.
constexpr fault_case fault_codes[] = {
    {0x80000002, &constraint_error, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000004, &program_error, "EXCEPTION_SINGLE_STEP"},
    {0xC0000025, &program_error, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, &program_error, "EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, &constraint_error, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, &constraint_error, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, &constraint_error, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC0000090, &constraint_error, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, &constraint_error, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, &program_error, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, &constraint_error, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, &constraint_error, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, &constraint_error, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, &program_error, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, &storage_error, "EXCEPTION_STACK_OVERFLOW"},
    // Not listed: the inexact result between the listed floating-point codes,
    // the breakpoint, the illegal instruction, the in-page error, and codes
    // that are no faults at all.
    {0xC000008F, &program_error, unhandled_text},
    {0x80000003, &program_error, unhandled_text},
    {0xC000001D, &program_error, unhandled_text},
    {0xC0000006, &program_error, unhandled_text},
    {0x00000000, &program_error, unhandled_text},
    {0xFFFFFFFF, &program_error, unhandled_text},
};

TEST(fault_table, gives_each_code_its_kind_and_message) {
  for (const auto& c : fault_codes) {
    // The trace needs 11 bytes: "0x", eight hex digits and the terminating null.
    char trace[16];
    std::snprintf(trace, sizeof trace, "0x%08X", static_cast<unsigned>(c.code));
    SCOPED_TRACE(trace);
    const fault_error e = error_for_fault(static_cast<fault_code>(c.code));
    // The comparison is of pointers, so a failure alone would print two addresses; the streamed
    // full_name tells which kind came back.
    EXPECT_EQ(e.kind, c.kind) << e.kind->full_name;
    EXPECT_STREQ(e.message, c.message);
  }
}

constexpr const char* stack_overflow = "stack overflow (or erroneous memory access)";
constexpr const char* access_violation_text = "EXCEPTION_ACCESS_VIOLATION";

TEST(access_violation_rule, takes_an_aligned_address_below_readable_memory_for_a_stack_overflow) {
  // An unreadable page below a readable one, and an unreadable one above.
  test_support::mapped_pages pages{PROT_NONE, PROT_READ, PROT_NONE};
  // The offsets in the cases count on pages of 4096 bytes, so that adding 4096 to an address lands
  // at the same offset in the next page. From below + 4092 that is the last word of the readable
  // page, still a stack overflow.
  const std::uintptr_t below = reinterpret_cast<std::uintptr_t>(pages.page(0));
  const std::uintptr_t readable = reinterpret_cast<std::uintptr_t>(pages.page(1));
  // The last word of the readable page: 4096 above it is offset 4092 of the third page, which is
  // unreadable. The address itself can be read, which shows that only the memory above it counts.
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(pages.page(2)) - 4;
  struct {
    const char* what;
    std::uintptr_t address;
    const error_kind* kind;
    const char* message;
  } cases[] = {
      {"aligned, readable 4096 above", below, &storage_error, stack_overflow},
      {"multiple of 4, readable 4096 above", below + 4092, &storage_error, stack_overflow},
      {"odd, readable 4096 above", below + 1, &program_error, access_violation_text},
      {"multiple of 2 only, readable 4096 above", below + 2, &program_error, access_violation_text},
      {"aligned, unreadable 4096 above", readable, &program_error, access_violation_text},
      {"aligned, last word before unreadable", last, &program_error, access_violation_text},
      {"null", 0, &program_error, access_violation_text},
      {"last page: 4096 above wraps to 0", ~std::uintptr_t{0xFFF}, &program_error,
       access_violation_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The address is passed as a value and the test never reads through it, so null, odd and
    // unmapped addresses can all stand in the table.
    const fault_error e =
        error_for_fault(fault_code::access_violation, reinterpret_cast<const void*>(c.address));
    EXPECT_EQ(e.kind, c.kind) << e.kind->full_name;
    EXPECT_STREQ(e.message, c.message);
  }
}

TEST(address_is_readable, tells_without_touching) {
  test_support::mapped_pages pages{PROT_READ, PROT_NONE, PROT_READ | PROT_WRITE};
  EXPECT_TRUE(address_is_readable(pages.page(0)));
  // The last byte before an unreadable page: the answer must hold for that one byte and not for a
  // wider range that would run into the next page.
  EXPECT_TRUE(address_is_readable(pages.page(1) - 1));
  // A check that really read this page would raise a fault here and end the test program instead
  // of returning false.
  EXPECT_FALSE(address_is_readable(pages.page(1)));
  EXPECT_TRUE(address_is_readable(pages.page(2)));
  EXPECT_FALSE(address_is_readable(nullptr));
}

}  // namespace
