// Tests of the 64-bit ARM part of the fault layer: the privileged
// instruction behind an undefined-instruction fault, the call behind a bad
// jump, and the floating-point reset of the installation.
#include "faults/aarch64/decoding.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>

#include "faults/fault_handler.h"

namespace {

using errors_internal::is_call_to;
using errors_internal::is_privileged_instruction;

TEST(undefined_instruction, is_privileged_only_when_a_higher_level_may_run_it) {
  struct {
    const char* what;
    std::uint32_t instruction;
    bool privileged;
  } cases[] = {
      {"mrs x0, sctlr_el1", 0xD5381000, true},
      {"msr sctlr_el1, x0", 0xD5181000, true},
      {"mrs x0, hcr_el2", 0xD53C1100, true},
      {"msr scr_el3, x0", 0xD51E1100, true},
      {"mrs x1, mdscr_el1 (a debug register)", 0xD5300241, true},
      {"tlbi vmalle1", 0xD508871F, true},
      {"at s1e1r, x0", 0xD5087800, true},
      {"dc isw, x0", 0xD5087640, true},
      {"msr daifset, #2", 0xD50342DF, true},
      {"msr daifclr, #2", 0xD50342FF, true},
      {"msr spsel, #1", 0xD50041BF, true},
      {"msr pan, #1", 0xD500419F, true},
      {"eret", 0xD69F03E0, true},
      {"eretaa", 0xD69F0BFF, true},
      {"hvc #0", 0xD4000002, true},
      {"smc #0", 0xD4000003, true},
      {"mrs x0, tpidr_el0", 0xD53BD040, false},
      {"msr fpcr, x0", 0xD51B4400, false},
      {"mrs x0, ctr_el0", 0xD53B0020, false},
      {"mrs x0, cntvct_el0", 0xD53BE040, false},
      {"dc zva, x0", 0xD50B7420, false},
      {"dc cvac, x0", 0xD50B7A20, false},
      {"ic ivau, x0", 0xD50B7520, false},
      {"nop", 0xD503201F, false},
      {"isb", 0xD5033FDF, false},
      {"dmb ish", 0xD5033BBF, false},
      {"clrex", 0xD5033F5F, false},
      {"msr dit, #1", 0xD503415F, false},
      {"msr ssbs, #1", 0xD503413F, false},
      {"cfinv", 0xD500401F, false},
      {"svc #0", 0xD4000001, false},
      {"udf #0", 0x00000000, false},
      {"brk #0", 0xD4200000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_privileged_instruction(c.instruction), c.privileged);
  }
}

// A call through a bad pointer faults at its target; the instruction before
// the link register's address tells whether a call went there.
TEST(bad_call, is_told_by_the_instruction_before_the_return_address) {
  constexpr std::uintptr_t at = 0x400000, target = 0x10;
  // bl with a word offset of (target - at) / 4, here negative.
  constexpr std::uint32_t bl_target = 0x94000000 | (((target - at) >> 2) & 0x3FFFFFF);
  struct {
    const char* what;
    std::uint32_t instruction;
    bool is_call;
  } cases[] = {
      {"bl to the target, backwards", bl_target, true},
      {"bl elsewhere", bl_target + 1, false},
      {"blr x1", 0xD63F0020, true},
      {"blraaz x1", 0xD63F083F, true},
      {"blraa x1, x2", 0xD73F0822, true},
      {"blrab x3, sp", 0xD73F0C7F, true},
      {"br x1", 0xD61F0020, false},
      {"ret", 0xD65F03C0, false},
      {"retaa", 0xD65F0BFF, false},
      {"braa x1, x2", 0xD71F0822, false},
      {"b to the target", bl_target & ~0x80000000u, false},
      {"nop", 0xD503201F, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_call_to(c.instruction, at, target), c.is_call);
  }
  EXPECT_TRUE(is_call_to(0x94000004, at, at + 16)) << "bl forwards";
}

std::uint64_t fpcr() {
  std::uint64_t value;
  asm volatile("mrs %0, fpcr" : "=r"(value));
  return value;
}

// main's reset of the floating-point environment, then the handler: the
// control register's rounding mode, trap enables and number modes are back
// at their defaults, whatever they held before. A processor without
// floating-point traps keeps their enables at 0 anyway.
TEST(install_SEH_handler, completes_the_floating_point_reset) {
  constexpr std::uint64_t toward_zero = 0xC00000, flush_to_zero = 0x1000000,
                          default_nan = 0x2000000, half_alternative = 0x4000000,
                          input_denormal_trap = 0x8000, other_traps = 0x1F00;
  const std::uint64_t changed = toward_zero | flush_to_zero | default_nan | half_alternative |
                                input_denormal_trap | other_traps;
  asm volatile("msr fpcr, %0" : : "r"(fpcr() | changed));
  std::fesetenv(FE_DFL_ENV);
  errors::install_SEH_handler();
  const std::uint64_t after = fpcr();
  errors::remove_SEH_handler();
  EXPECT_EQ(after & changed, 0u) << std::hex << after;
}

}  // namespace
