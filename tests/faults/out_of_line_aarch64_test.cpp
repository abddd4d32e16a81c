// Tests of 64-bit ARM stepping out of line: which instructions run
// unchanged at another address, which are done on the registers because
// they read the pc, which are calls, and which cannot be stepped. The
// classification knows no operating system and runs on any processor.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "faults/aarch64/out_of_line.h"

namespace {

using faults_internal::displace_instruction;
using faults_internal::displaced_kind;
using faults_internal::displaced_step;
using faults_internal::step_registers;

constexpr std::uint64_t at = 0x400A44;
// Flags in the processor state: N, Z, C and V.
constexpr std::uint64_t n_flag = 1ULL << 31, z_flag = 1ULL << 30, c_flag = 1ULL << 29,
                        v_flag = 1ULL << 28;

// x0 to x30 hold 0x1000000 plus 0x10 times their number, at `pc`.
step_registers registers_at(std::uint64_t pc, std::uint64_t pstate = 0) {
  step_registers registers{};
  for (std::uint64_t n = 0; n < 31; ++n) registers.x[n] = 0x1000000 + 0x10 * n;
  registers.sp = 0x7FF000;
  registers.pc = pc;
  registers.pstate = pstate;
  return registers;
}

constexpr std::uint64_t x(int n) {
  return 0x1000000 + 0x10 * static_cast<std::uint64_t>(n);
}

bool same_registers(const step_registers& a, const step_registers& b) {
  return std::memcmp(a.x, b.x, sizeof a.x) == 0 && a.sp == b.sp && a.pc == b.pc &&
         a.pstate == b.pstate;
}

// What reads no pc runs unchanged elsewhere and goes on after itself; what
// cannot run soundly there is refused. Neither touches the registers.
TEST(stepping, copies_what_reads_no_pc_and_refuses_what_cannot_run_elsewhere) {
  struct {
    const char* what;
    std::uint32_t instruction;
    displaced_kind kind;
  } cases[] = {
      {"add x0, x1, x2", 0x8B020020, displaced_kind::copy},
      {"str x0, [sp, #8]", 0xF90007E0, displaced_kind::copy},
      {"stp x29, x30, [sp, #-32]!", 0xA9BE7BFD, displaced_kind::copy},
      {"ldar x0, [x1]", 0xC8DFFC20, displaced_kind::copy},
      {"stlr w0, [x1]", 0x889FFC20, displaced_kind::copy},
      {"casal x0, x1, [x2]", 0xC8E0FC41, displaced_kind::copy},
      {"ldaddal x0, x1, [x2]", 0xF8E00041, displaced_kind::copy},
      {"mrs x0, tpidr_el0", 0xD53BD040, displaced_kind::copy},
      {"mrs x0, nzcv", 0xD53B4200, displaced_kind::copy},
      {"paciasp", 0xD503233F, displaced_kind::copy},
      {"autiasp", 0xD50323BF, displaced_kind::copy},
      {"bti c", 0xD503245F, displaced_kind::copy},
      {"dmb ish", 0xD5033BBF, displaced_kind::copy},
      {"fadd d0, d1, d2", 0x1E622820, displaced_kind::copy},
      {"ldxr x0, [x1]", 0xC85F7C20, displaced_kind::cannot_step},
      {"stxr w2, x0, [x1]", 0xC8027C20, displaced_kind::cannot_step},
      {"ldaxp x0, x1, [x2]", 0xC87F8440, displaced_kind::cannot_step},
      {"stlxrb w2, w0, [x1]", 0x0802FC20, displaced_kind::cannot_step},
      {"svc #0", 0xD4000001, displaced_kind::cannot_step},
      {"brk #0", 0xD4200000, displaced_kind::cannot_step},
      {"hlt #0", 0xD4400000, displaced_kind::cannot_step},
      {"udf #0", 0x00000000, displaced_kind::cannot_step},
      {"mrs x0, sctlr_el1", 0xD5381000, displaced_kind::cannot_step},
      {"eret", 0xD69F03E0, displaced_kind::cannot_step},
      {"braa x1, x2", 0xD71F0822, displaced_kind::cannot_step},
      {"braaz x1", 0xD61F083F, displaced_kind::cannot_step},
      {"paciasppc (signs with the pc)", 0xDAC1A3FE, displaced_kind::cannot_step},
      {"autiasppc (authenticates with the pc)", 0xF39FFFFF, displaced_kind::cannot_step},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    step_registers registers = registers_at(at);
    const step_registers before = registers;
    const displaced_step s = displace_instruction(c.instruction, registers);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_TRUE(same_registers(registers, before));
    if (c.kind == displaced_kind::copy) {
      EXPECT_EQ(s.instruction, c.instruction);
      EXPECT_EQ(s.next, at + 4);
      EXPECT_FALSE(s.then_return);
    }
  }
}

// A branch is done on the registers: the pc goes to its target when the
// flags or the tested register say it is taken, and on otherwise. Nothing
// else changes.
TEST(stepping, takes_a_branch_where_the_flags_and_registers_send_it) {
  struct {
    const char* what;
    std::uint32_t instruction;
    std::uint64_t pstate, x0;
    std::uint64_t pc;
  } cases[] = {
      {"b +8", 0x14000002, 0, 0, at + 8},
      {"b -4", 0x17FFFFFF, 0, 0, at - 4},
      {"b -128 MiB, the farthest back", 0x16000000, 0, 0, at - (128ULL << 20)},
      {"br x3", 0xD61F0060, 0, 0, x(3)},
      {"ret", 0xD65F03C0, 0, 0, x(30)},
      {"ret x2", 0xD65F0040, 0, 0, x(2)},
      {"b.eq +8, Z set", 0x54000040, z_flag, 0, at + 8},
      {"b.eq +8, Z clear", 0x54000040, n_flag | c_flag | v_flag, 0, at + 4},
      {"b.ne +8, Z set", 0x54000041, z_flag, 0, at + 4},
      {"b.eq -4, Z set", 0x54FFFFE0, z_flag, 0, at - 4},
      {"b.hs +8, C set", 0x54000042, c_flag, 0, at + 8},
      {"b.mi +8, N clear", 0x54000044, 0, 0, at + 4},
      {"b.vs +8, V set", 0x54000046, v_flag, 0, at + 8},
      {"b.hi +8, C set and Z set", 0x54000048, c_flag | z_flag, 0, at + 4},
      {"b.hi +8, C set and Z clear", 0x54000048, c_flag, 0, at + 8},
      {"b.ls +8, C set and Z clear", 0x54000049, c_flag, 0, at + 4},
      {"b.ge +8, N and V set", 0x5400004A, n_flag | v_flag, 0, at + 8},
      {"b.lt +8, N set, V clear", 0x5400004B, n_flag, 0, at + 8},
      {"b.lt +8, N and V clear", 0x5400004B, 0, 0, at + 4},
      {"b.gt +8, Z clear, N equal to V", 0x5400004C, 0, 0, at + 8},
      {"b.gt +8, Z set", 0x5400004C, z_flag, 0, at + 4},
      {"b.le +8, Z set", 0x5400004D, z_flag, 0, at + 8},
      {"b.al +8", 0x5400004E, 0, 0, at + 8},
      {"b.nv +8, which is taken too", 0x5400004F, 0, 0, at + 8},
      {"bc.ne +8, Z clear", 0x54000051, 0, 0, at + 8},
      {"cbz x0 +8, x0 zero", 0xB4000040, 0, 0, at + 8},
      {"cbz x0 +8, x0 not zero", 0xB4000040, 0, 1, at + 4},
      {"cbz w0 +8, the low half zero", 0x34000040, 0, 0x100000000, at + 8},
      {"cbnz x0 +8, x0 not zero", 0xB5000040, 0, 0x100000000, at + 8},
      {"cbnz w0 -8, the low half zero", 0x35FFFFC0, 0, 0x100000000, at + 4},
      {"cbnz w0 -8, the low half not zero", 0x35FFFFC0, 0, 1, at - 8},
      {"tbz x0, #63, +8, the bit set", 0xB6F80040, 0, 1ULL << 63, at + 4},
      {"tbz x0, #63, +8, the bit clear", 0xB6F80040, 0, ~(1ULL << 63), at + 8},
      {"tbnz w0, #3, +8, the bit set", 0x37180040, 0, 8, at + 8},
      {"tbnz w0, #3, -4, the bit clear", 0x371FFFE0, 0, 7, at + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    step_registers registers = registers_at(at, c.pstate);
    registers.x[0] = c.x0;
    step_registers expected = registers;
    expected.pc = c.pc;
    const displaced_step s = displace_instruction(c.instruction, registers);
    EXPECT_EQ(s.kind, displaced_kind::emulated);
    EXPECT_EQ(registers.pc, c.pc) << std::hex << registers.pc;
    EXPECT_TRUE(same_registers(registers, expected));
  }
}

// A call is reported with its target and left to the stepper, which lets
// the callee run; the registers stay as they are.
TEST(stepping, reports_a_call_with_its_target) {
  struct {
    const char* what;
    std::uint32_t instruction;
    std::uint64_t target;
  } cases[] = {
      {"bl +16", 0x94000004, at + 16}, {"bl -4", 0x97FFFFFF, at - 4},
      {"blr x1", 0xD63F0020, x(1)},    {"blr x30", 0xD63F03C0, x(30)},
      {"blraaz x1", 0xD63F083F, x(1)}, {"blrab x3, sp", 0xD73F0C7F, x(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    step_registers registers = registers_at(at);
    const step_registers before = registers;
    const displaced_step s = displace_instruction(c.instruction, registers);
    EXPECT_EQ(s.kind, displaced_kind::call);
    EXPECT_EQ(s.instruction, c.instruction);
    EXPECT_EQ(s.next, c.target);
    EXPECT_TRUE(faults_internal::is_call(c.instruction));
    EXPECT_TRUE(same_registers(registers, before));
  }
  for (const std::uint32_t not_a_call : {0x14000004u, 0xD61F0020u, 0xD65F03C0u, 0xD65F0BFFu}) {
    EXPECT_FALSE(faults_internal::is_call(not_a_call)) << std::hex << not_a_call;
  }
}

// A return leaves the stepped frame for its caller's: ret to any register,
// and the returns that authenticate the link register first. Branches and
// calls to a register, and the kernel's eret, are none.
TEST(stepping, tells_returns_with_and_without_authentication) {
  struct {
    const char* what;
    std::uint32_t instruction;
    bool is_return;
  } cases[] = {
      {"ret", 0xD65F03C0, true},       {"ret x2", 0xD65F0040, true}, {"retaa", 0xD65F0BFF, true},
      {"retab", 0xD65F0FFF, true},     {"br x3", 0xD61F0060, false}, {"blr x1", 0xD63F0020, false},
      {"braaz x1", 0xD61F083F, false}, {"eret", 0xD69F03E0, false},  {"eretaa", 0xD69F0BFF, false},
      {"b +8", 0x14000002, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(faults_internal::is_return(c.instruction), c.is_return);
  }
}

// A return with pointer authentication authenticates x30 out of line with
// the same key and sp, and returns to the result.
TEST(stepping, authenticates_a_return_out_of_line_then_returns_to_the_link_register) {
  struct {
    const char* what;
    std::uint32_t instruction, authentication;
  } cases[] = {
      {"retaa: autiasp", 0xD65F0BFF, 0xD50323BF},
      {"retab: autibsp", 0xD65F0FFF, 0xD50323FF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    step_registers registers = registers_at(at);
    const step_registers before = registers;
    const displaced_step s = displace_instruction(c.instruction, registers);
    EXPECT_EQ(s.kind, displaced_kind::copy);
    EXPECT_EQ(s.instruction, c.authentication);
    EXPECT_TRUE(s.then_return);
    EXPECT_TRUE(same_registers(registers, before));
  }
}

// adr and adrp give the address relative to the pc, or to its 4 KiB page,
// to their register; the pc goes on.
TEST(stepping, computes_an_address_relative_to_the_pc) {
  struct {
    const char* what;
    std::uint32_t instruction;
    int reg;
    std::uint64_t value;
  } cases[] = {
      {"adr x0, +16", 0x10000080, 0, at + 16},
      {"adr x5, +3 (the low bits)", 0x70000005, 5, at + 3},
      {"adr x0, -1", 0x70FFFFE0, 0, at - 1},
      {"adrp x1, +1 page", 0xB0000001, 1, 0x401000},
      {"adrp x1, -1 page", 0xF0FFFFE1, 1, 0x3FF000},
      {"adrp x16, +0x12345 pages", 0xB0091A30, 16, 0x400000 + (0x12345ULL << 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    step_registers registers = registers_at(at);
    step_registers expected = registers;
    expected.x[c.reg] = c.value;
    expected.pc = at + 4;
    const displaced_step s = displace_instruction(c.instruction, registers);
    EXPECT_EQ(s.kind, displaced_kind::emulated);
    EXPECT_EQ(registers.x[c.reg], c.value) << std::hex << registers.x[c.reg];
    EXPECT_TRUE(same_registers(registers, expected));
  }
  // To the zero register: nothing is written.
  step_registers registers = registers_at(at);
  const step_registers before = registers;
  EXPECT_EQ(displace_instruction(0x1000009F, registers).kind, displaced_kind::emulated);
  EXPECT_EQ(registers.pc, at + 4);
  registers.pc = before.pc;
  EXPECT_TRUE(same_registers(registers, before));
}

// A load from a literal reads the bytes at its offset from the pc (a
// literal pool placed here, with the pc at its start) into its register:
// 4 bytes zero-extended, 8, 4 sign-extended, or 4, 8 or 16 into a SIMD
// register whose other bytes become zero. A prefetch loads nothing.
TEST(stepping, loads_a_literal_relative_to_the_pc) {
  alignas(16) static const unsigned char pool[32] = {
      0,    0,    0,    0,    0,    0,    0,    0,    0x81, 0x82, 0x83,
      0x84, 0x85, 0x86, 0x87, 0x88, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
      0x97, 0x98, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
  const auto pc = reinterpret_cast<std::uint64_t>(pool);
  struct {
    const char* what;
    std::uint32_t instruction;
    int reg;
    std::uint64_t value;
  } general[] = {
      {"ldr x0, +8", 0x58000040, 0, 0x8887868584838281},
      {"ldr w2, +8", 0x18000042, 2, 0x84838281},
      {"ldrsw x3, +8", 0x98000043, 3, 0xFFFFFFFF84838281},
      {"ldr x4, +16", 0x58000084, 4, 0x9897969594939291},
      {"prfm pldl1keep, +8 (no load)", 0xD8000040, 0, x(0)},
  };
  for (const auto& c : general) {
    SCOPED_TRACE(c.what);
    step_registers registers = registers_at(pc);
    step_registers expected = registers;
    expected.x[c.reg] = c.value;
    expected.pc = pc + 4;
    EXPECT_EQ(displace_instruction(c.instruction, registers).kind, displaced_kind::emulated);
    EXPECT_EQ(registers.x[c.reg], c.value) << std::hex << registers.x[c.reg];
    EXPECT_TRUE(same_registers(registers, expected));
  }
  struct {
    const char* what;
    std::uint32_t instruction;
    int reg;
    std::size_t size;
  } simd[] = {
      {"ldr s2, +8", 0x1C000042, 2, 4},
      {"ldr d0, +8", 0x5C000040, 0, 8},
      {"ldr q31, +16", 0x9C00009F, 31, 16},
  };
  for (const auto& c : simd) {
    SCOPED_TRACE(c.what);
    unsigned char vector[32][16];
    std::memset(vector, 0x5A, sizeof vector);
    step_registers registers = registers_at(pc);
    registers.vector = vector;
    EXPECT_EQ(displace_instruction(c.instruction, registers).kind, displaced_kind::emulated);
    EXPECT_EQ(registers.pc, pc + 4);
    unsigned char expected[16] = {};
    const std::size_t offset = ((c.instruction >> 5) & 0x7FFFF) * 4;
    std::memcpy(expected, pool + offset, c.size);
    EXPECT_EQ(std::memcmp(vector[c.reg], expected, 16), 0);
    EXPECT_EQ(vector[c.reg == 0 ? 1 : 0][0], 0x5A) << "another register";
  }
  // Without the SIMD registers at hand, or with a literal that cannot be
  // read, there is nothing sound to do.
  step_registers registers = registers_at(pc);
  EXPECT_EQ(displace_instruction(0x5C000040, registers).kind, displaced_kind::cannot_step);
  // The SIMD literal load with opc 11 is unallocated: refused, with no
  // register written. Its literal is 32 readable bytes, each word 32, so
  // that a load of 32 bytes would be read whole.
  {
    alignas(16) static const std::uint64_t literal[4] = {32, 32, 32, 32};
    unsigned char vector[32][16];
    std::memset(vector, 0x5A, sizeof vector);
    registers = registers_at(reinterpret_cast<std::uint64_t>(literal));
    registers.vector = vector;
    const step_registers before = registers;
    EXPECT_EQ(displace_instruction(0xDC000000, registers).kind, displaced_kind::cannot_step);
    EXPECT_TRUE(same_registers(registers, before));
    for (const auto& v : vector) {
      for (const unsigned char b : v) ASSERT_EQ(b, 0x5A);
    }
  }
  registers = registers_at(0x10);
  EXPECT_EQ(displace_instruction(0x58000040, registers).kind, displaced_kind::cannot_step);
  EXPECT_EQ(registers.pc, 0x10u);
}

}  // namespace
