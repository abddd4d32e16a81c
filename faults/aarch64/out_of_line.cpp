// Stepping 64-bit ARM code out of line: each instruction copied to run at
// another address, or done on the registers when it reads the pc.
#include "faults/aarch64/out_of_line.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "faults/aarch64/decoding.h"
#include "faults/internal/memory.h"

namespace faults_internal {
namespace {

std::uint32_t field(std::uint32_t instruction, int low, int width) {
  return (instruction >> low) & ((std::uint32_t{1} << width) - 1);
}

// The field of `width` bits at `low`, sign-extended and multiplied by
// `scale`.
std::uint64_t signed_field(std::uint32_t instruction, int low, int width, std::int64_t scale) {
  const auto top = static_cast<std::uint64_t>(field(instruction, low, width)) << (64 - width);
  return static_cast<std::uint64_t>((static_cast<std::int64_t>(top) >> (64 - width)) * scale);
}

// Register 31 reads as zero and takes no write, where it names the zero
// register.
std::uint64_t read_x(const step_registers& registers, std::uint32_t n) {
  return n == 31 ? 0 : registers.x[n];
}

void write_x(step_registers& registers, std::uint32_t n, std::uint64_t value) {
  if (n != 31) registers.x[n] = value;
}

constexpr displaced_step copy(std::uint32_t instruction, std::uint64_t pc) {
  return {displaced_kind::copy, instruction, pc + 4, false};
}

constexpr displaced_step cannot_step{displaced_kind::cannot_step, 0, 0, false};

displaced_step emulated_to(step_registers& registers, std::uint64_t next) {
  registers.pc = next;
  return {displaced_kind::emulated, 0, next, false};
}

// Whether condition `cond` (bits 0 to 3 of b.cond) holds for the flags N, Z,
// C and V in bits 31 to 28 of `pstate`: bits 1 to 3 name the test, bit 0
// inverts it, except for 1111, which holds as 1110 does.
bool condition_holds(std::uint32_t cond, std::uint64_t pstate) {
  const bool n = (pstate >> 31) & 1, z = (pstate >> 30) & 1, c = (pstate >> 29) & 1,
             v = (pstate >> 28) & 1;
  const bool tests[8] = {z, c, n, v, c && !z, n == v, n == v && !z, true};
  const bool holds = tests[cond >> 1];
  return (cond & 1) != 0 && cond != 0xF ? !holds : holds;
}

// The unconditional branches to a register, 1101 011 opc op2 op3 Rn op4:
// br, blr and ret (opc 0000, 0001, 0010, op3 000000, op4 00000), and their
// forms with pointer authentication (op3 00001x).
displaced_step branch_to_register(std::uint32_t instruction, step_registers& registers) {
  const std::uint32_t opc = field(instruction, 21, 4), op2 = field(instruction, 16, 5);
  const std::uint32_t op3 = field(instruction, 10, 6), rn = field(instruction, 5, 5);
  const std::uint32_t op4 = field(instruction, 0, 5);
  if (op2 != 0x1F) return cannot_step;
  if (op3 == 0 && op4 == 0) {
    if (opc == 0 || opc == 2) return emulated_to(registers, read_x(registers, rn));  // br, ret
    if (opc == 1) return {displaced_kind::call, instruction, read_x(registers, rn), false};  // blr
    return cannot_step;
  }
  const bool authenticated = op3 == 2 || op3 == 3;
  // blraaz, blrabz (opc 0001, op4 11111) and blraa, blrab (opc 1001, op4 the
  // modifier): the call authenticates where it runs.
  if (authenticated && ((opc == 1 && op4 == 0x1F) || opc == 9)) {
    return {displaced_kind::call, instruction, read_x(registers, rn), false};
  }
  // retaa and retab (opc 0010, Rn and op4 11111): autiasp or autibsp, which
  // authenticate x30 with sp in place, run out of line; the return goes to
  // the result.
  if (authenticated && opc == 2 && rn == 0x1F && op4 == 0x1F) {
    const std::uint32_t authenticate = op3 == 2 ? 0xD50323BF : 0xD50323FF;
    return {displaced_kind::copy, authenticate, 0, true};
  }
  // braa, brab, braaz, brabz leave their register signed, and eret is the
  // kernel's.
  return cannot_step;
}

// A load from a literal, opc 011 V 00 imm19 Rt: the word, doubleword or
// signed word into a general register, a prefetch, or 4, 8 or 16 bytes into
// a SIMD register.
displaced_step load_literal(std::uint32_t instruction, step_registers& registers) {
  const std::uint32_t opc = field(instruction, 30, 2), rt = field(instruction, 0, 5);
  const bool simd = field(instruction, 26, 1) != 0;
  const std::uint64_t address = registers.pc + signed_field(instruction, 5, 19, 4);
  if (!simd && opc == 3) return emulated_to(registers, registers.pc + 4);  // prfm
  if (simd && (opc == 3 || registers.vector == nullptr)) return cannot_step;
  const std::size_t size = simd ? std::size_t{4} << opc : opc == 1 ? 8 : 4;
  unsigned char bytes[16] = {};
  if (read_without_faulting(bytes, reinterpret_cast<const void*>(address), size) != size) {
    return cannot_step;
  }
  if (simd) {
    std::memcpy(registers.vector[rt], bytes, sizeof bytes);
  } else if (opc == 1) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, 8);
    write_x(registers, rt, value);
  } else {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    write_x(registers, rt,
            opc == 2 ? static_cast<std::uint64_t>(static_cast<std::int32_t>(value)) : value);
  }
  return emulated_to(registers, registers.pc + 4);
}

// The pointer authentications that take the pc for their modifier: pacia
// and its kin with sp and the pc (data processing of one source, opcode2
// 00001, opcode 1xxxxx), and autiasppc and autibsppc with an offset.
bool signs_with_the_pc(std::uint32_t instruction) {
  if ((instruction & 0xFFFF0000) == 0xDAC10000 && field(instruction, 15, 1) != 0) return true;
  return (instruction & 0xFFC0001F) == 0xF380001F;
}

}  // namespace

bool is_call(std::uint32_t instruction) noexcept {
  return (instruction & 0xFC000000) == 0x94000000 || (instruction & 0xFFFFFC1F) == 0xD63F0000 ||
         (instruction & 0xFEFFF800) == 0xD63F0800;
}

bool is_return(std::uint32_t instruction) noexcept {
  return (instruction & 0xFFFFFC1F) == 0xD65F0000 || (instruction & 0xFFFFFBFF) == 0xD65F0BFF;
}

displaced_step displace_instruction(std::uint32_t instruction, step_registers& registers) noexcept {
  const std::uint64_t pc = registers.pc;
  // b and bl: x00101 imm26.
  if ((instruction & 0x7C000000) == 0x14000000) {
    const std::uint64_t target = pc + signed_field(instruction, 0, 26, 4);
    if ((instruction & 0x80000000) != 0) return {displaced_kind::call, instruction, target, false};
    return emulated_to(registers, target);
  }
  // b.cond and bc.cond: 0101 0100 imm19 x cond.
  if ((instruction & 0xFF000000) == 0x54000000) {
    const bool taken = condition_holds(field(instruction, 0, 4), registers.pstate);
    return emulated_to(registers, taken ? pc + signed_field(instruction, 5, 19, 4) : pc + 4);
  }
  // cbz and cbnz: sf 011010 op imm19 Rt.
  if ((instruction & 0x7E000000) == 0x34000000) {
    std::uint64_t value = read_x(registers, field(instruction, 0, 5));
    if ((instruction & 0x80000000) == 0) value &= 0xFFFFFFFF;
    const bool taken = (value == 0) != (field(instruction, 24, 1) != 0);
    return emulated_to(registers, taken ? pc + signed_field(instruction, 5, 19, 4) : pc + 4);
  }
  // tbz and tbnz: b5 011011 op b40 imm14 Rt.
  if ((instruction & 0x7E000000) == 0x36000000) {
    const std::uint32_t bit = field(instruction, 31, 1) << 5 | field(instruction, 19, 5);
    const bool set = ((read_x(registers, field(instruction, 0, 5)) >> bit) & 1) != 0;
    const bool taken = set == (field(instruction, 24, 1) != 0);
    return emulated_to(registers, taken ? pc + signed_field(instruction, 5, 14, 4) : pc + 4);
  }
  // adr and adrp: op immlo 10000 immhi Rd.
  if ((instruction & 0x1F000000) == 0x10000000) {
    const std::uint64_t offset = signed_field(instruction, 5, 19, 4) | field(instruction, 29, 2);
    const bool page = (instruction & 0x80000000) != 0;
    write_x(registers, field(instruction, 0, 5),
            page ? (pc & ~std::uint64_t{0xFFF}) + (offset << 12) : pc + offset);
    return emulated_to(registers, pc + 4);
  }
  if ((instruction & 0x3B000000) == 0x18000000) return load_literal(instruction, registers);
  if ((instruction & 0xFE000000) == 0xD6000000) return branch_to_register(instruction, registers);
  // The exception-generating instructions: svc, hvc, smc, brk, hlt, dcps.
  if ((instruction & 0xFF000000) == 0xD4000000) return cannot_step;
  // The exclusive loads and stores (o2, bit 23, clear), beside the
  // load-acquires, store-releases and compare-and-swaps of the same class.
  if ((instruction & 0x3F800000) == 0x08000000) return cannot_step;
  // The permanently undefined udf, and the rest of the unallocated space
  // where op0 (bits 25 to 28) is 0000 and no extension lives (op0 bits 31:
  // SME's).
  if ((instruction & 0x9E000000) == 0) return cannot_step;
  if (is_privileged_instruction(instruction)) return cannot_step;
  if (signs_with_the_pc(instruction)) return cannot_step;
  return copy(instruction, pc);
}

}  // namespace faults_internal
