// Tests of the 64-bit ARM part of the fault layer: the privileged
// instruction behind an undefined-instruction fault, the call behind a bad
// jump, and the floating-point reset of the installation.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <vector>

#include "faults/aarch64/decoding.h"
#include "faults/fault_handler.h"
#include "faults/internal/calls.h"

namespace {

using faults_internal::is_call_to;
using faults_internal::is_privileged_instruction;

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

// A bl into a stub of the procedure linkage table went where the stub's
// slot leads: an absent weak function's 0, say.
TEST(bad_call, through_a_linkage_stub_went_where_its_slot_leads) {
  alignas(8) static std::uint64_t slot = 0;
  alignas(16) static std::uint32_t stub[5];
  const auto slot_at = reinterpret_cast<std::uintptr_t>(&slot);
  for (const bool with_bti : {false, true}) {
    SCOPED_TRACE(with_bti ? "bti c first" : "adrp first");
    std::uint32_t* code = stub;
    if (with_bti) *code++ = 0xD503245F;
    const auto adrp_at = reinterpret_cast<std::uintptr_t>(code);
    // adrp x16, the slot's page; ldr x17, [x16, its offset]; add; br x17.
    const auto pages = static_cast<std::uint32_t>(static_cast<std::int64_t>(slot_at >> 12) -
                                                  static_cast<std::int64_t>(adrp_at >> 12)) &
                       0x1FFFFF;
    code[0] = 0x90000010 | ((pages & 3) << 29) | ((pages >> 2) << 5);
    code[1] = 0xF9400211 | static_cast<std::uint32_t>(((slot_at & 0xFFF) / 8) << 10);
    code[2] = 0x91000210 | static_cast<std::uint32_t>((slot_at & 0xFFF) << 10);
    code[3] = 0xD61F0220;
    const auto stub_at = reinterpret_cast<std::uintptr_t>(stub);
    for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{0x1234}}) {
      slot = value;
      EXPECT_EQ(faults_internal::through_linkage_stub(stub_at), value);
      // A bl 64 bytes before the stub, forwards to it.
      EXPECT_TRUE(is_call_to(0x94000010, stub_at - 64, value));
    }
  }
  const auto not_a_stub = reinterpret_cast<std::uintptr_t>(&stub[3]);
  EXPECT_EQ(faults_internal::through_linkage_stub(not_a_stub), not_a_stub);
}

// The tail calls of a function's code: its b instructions that leave it.
TEST(tail_calls, are_the_jumps_that_leave_the_code) {
  alignas(4) static std::uint32_t code[4] = {
      0x14000010,  // b 64 bytes on: out
      0x14000001,  // b the next instruction: in
      0x17FFFFFE,  // b 8 bytes back: in
      0xD65F03C0,  // ret
  };
  const auto start = reinterpret_cast<std::uintptr_t>(code);
  std::vector<std::uintptr_t> found;
  faults_internal::for_each_jump_out(
      start, start + sizeof code,
      [](std::uintptr_t target, void* data) {
        static_cast<std::vector<std::uintptr_t>*>(data)->push_back(target);
      },
      &found);
  EXPECT_EQ(found, std::vector<std::uintptr_t>{start + 64});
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
