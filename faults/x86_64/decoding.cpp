// Reading x86-64 instructions at a fault, for what the kernel's report of it
// leaves open: whether a general-protection fault was a privileged
// instruction, whether a divide error had a divisor, and whether a bad jump
// was a call. The same on Linux and Windows.
#include "faults/x86_64/decoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "faults/fault_handler.h"
#include "faults/internal/calls.h"
#include "faults/internal/memory.h"

namespace faults_internal {

using errors::fault_code;

namespace {

// The legacy prefixes: segment overrides, operand and address size, lock, rep.
constexpr unsigned char legacy_prefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65,
                                             0x66, 0x67, 0xF0, 0xF2, 0xF3};

// The one-byte privileged opcodes: ins and outs (6C-6F), in and out (E4-E7,
// EC-EF), hlt (F4), cli (FA), sti (FB).
constexpr unsigned char privileged_opcodes[] = {0x6C, 0x6D, 0x6E, 0x6F, 0xE4, 0xE5, 0xE6, 0xE7,
                                                0xEC, 0xED, 0xEE, 0xEF, 0xF4, 0xFA, 0xFB};

// The privileged second bytes after 0F: clts (06), sysret (07), invd (08),
// wbinvd (09), mov to or from a control or debug register (20-23), wrmsr (30),
// rdmsr (32), sysexit (35).
constexpr unsigned char privileged0_f_opcodes[] = {0x06, 0x07, 0x08, 0x09, 0x20, 0x21,
                                                   0x22, 0x23, 0x30, 0x32, 0x35};

template <std::size_t N>
bool is_one_of(unsigned char byte, const unsigned char (&set)[N]) {
  for (unsigned char b : set) {
    if (b == byte) return true;
  }
  return false;
}

bool is_rex(unsigned char byte) {
  return (byte & 0xF0) == 0x40;
}

// The prefixes in front of an opcode, and what they change.
struct prefix_run {
  std::size_t length = 0;
  bool operand_16 = false;    // 66
  bool address_32 = false;    // 67
  unsigned char segment = 0;  // 64 (fs) or 65 (gs): a segment with a base
  unsigned char rex = 0;
};

prefix_run read_prefixes(const unsigned char* code, std::size_t length) {
  prefix_run p;
  for (; p.length < length; ++p.length) {
    const unsigned char b = code[p.length];
    if (is_rex(b)) {
      p.rex = b;
      continue;
    }
    if (!is_one_of(b, legacy_prefixes)) break;
    p.rex = 0;  // a REX prefix counts only right before the opcode
    p.operand_16 = p.operand_16 || b == 0x66;
    p.address_32 = p.address_32 || b == 0x67;
    if (b == 0x64 || b == 0x65) p.segment = b;
  }
  return p;
}

std::uint64_t register_value(const x86_64_registers& registers, int number) {
  return registers.general[number & 15];
}

// The length of the operand bytes at `modrm` (the ModRM byte, a SIB byte, a
// displacement), or 0 when the `available` bytes cut them short.
std::size_t operand_length(const unsigned char* modrm, std::size_t available) {
  if (available == 0) return 0;
  const int mod = modrm[0] >> 6, rm = modrm[0] & 7;
  if (mod == 3) return 1;
  std::size_t length = 1;
  int displacement = mod == 1 ? 1 : mod == 2 ? 4 : 0;
  if (rm == 4) {
    if (available < 2) return 0;
    length = 2;
    if (mod == 0 && (modrm[1] & 7) == 5) displacement = 4;
  } else if (mod == 0 && rm == 5) {
    displacement = 4;  // rip-relative
  }
  length += static_cast<std::size_t>(displacement);
  return length <= available ? length : 0;
}

std::int64_t displacement_at(const unsigned char* at, std::size_t size) {
  if (size == 1) return static_cast<std::int8_t>(at[0]);
  std::int32_t d;
  std::memcpy(&d, at, sizeof d);
  return d;
}

// The address a memory operand names, given its `length` operand bytes and
// `next`, the address of the following instruction.
std::uint64_t operand_address(const unsigned char* modrm, std::size_t length, const prefix_run& p,
                              const x86_64_registers& registers, std::uint64_t next) {
  const int mod = modrm[0] >> 6, rm = modrm[0] & 7;
  const int rex_b = (p.rex & 1) << 3, rex_x = (p.rex & 2) << 2;
  std::uint64_t address = 0;
  std::size_t displacement = length - 1;
  if (rm == 4) {
    const unsigned char sib = modrm[1];
    const int base = sib & 7, index = ((sib >> 3) & 7) | rex_x;
    displacement = length - 2;
    if (!(mod == 0 && base == 5)) address = register_value(registers, base | rex_b);
    if (index != 4) address += register_value(registers, index) << (sib >> 6);
  } else if (mod == 0 && rm == 5) {
    address = next;
  } else {
    address = register_value(registers, rm | rex_b);
  }
  if (displacement > 0) {
    address +=
        static_cast<std::uint64_t>(displacement_at(modrm + length - displacement, displacement));
  }
  return p.address_32 ? address & 0xFFFFFFFF : address;
}

// What the divisor of a divide instruction is.
enum class divisor { zero, nonzero, unknown };

// The divisor of the div or idiv at `code`; unknown when the instruction is
// no divide, or the divisor cannot be read.
divisor divisor_of(const unsigned char* code, std::size_t length,
                   const x86_64_registers& registers) {
  const prefix_run p = read_prefixes(code, length);
  std::size_t i = p.length;
  if (i + 1 >= length || (code[i] != 0xF6 && code[i] != 0xF7)) return divisor::unknown;
  const unsigned char* modrm = code + i + 1;
  const int operation = (modrm[0] >> 3) & 7;  // 6 div, 7 idiv
  if (operation != 6 && operation != 7) return divisor::unknown;
  const std::size_t size = code[i] == 0xF6 ? 1 : (p.rex & 8) != 0 ? 8 : p.operand_16 ? 2 : 4;
  const std::size_t operand = operand_length(modrm, length - i - 1);
  if (operand == 0) return divisor::unknown;
  if ((modrm[0] >> 6) == 3) {
    const int rm = modrm[0] & 7;
    std::uint64_t value = register_value(registers, rm | ((p.rex & 1) << 3));
    // Without REX the byte registers 4 to 7 are ah, ch, dh and bh.
    if (size == 1 && p.rex == 0 && rm >= 4) value = register_value(registers, rm - 4) >> 8;
    const std::uint64_t mask = size == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
    return (value & mask) != 0 ? divisor::nonzero : divisor::zero;
  }
  if (p.segment != 0 && !registers.segment_bases_known) return divisor::unknown;
  const std::uint64_t next = registers.rip + i + 1 + operand;
  unsigned char bytes[8] = {};
  std::uint64_t address = operand_address(modrm, operand, p, registers, next);
  if (p.segment == 0x64) address += registers.fs_base;
  if (p.segment == 0x65) address += registers.gs_base;
  if (read_without_faulting(bytes, reinterpret_cast<const void*>(address), size) != size) {
    return divisor::unknown;
  }
  for (std::size_t b = 0; b < size; ++b) {
    if (bytes[b] != 0) return divisor::nonzero;
  }
  return divisor::zero;
}

}  // namespace

// After any legacy and REX prefixes, the instruction is one of the privileged
// opcodes, or 0F followed by one of the privileged second bytes. The
// descriptor-table groups 0F 00 and 0F 01 are left out: their privileged and
// unprivileged members share the opcode.
bool is_privileged_instruction(const unsigned char* code, std::size_t length) noexcept {
  std::size_t i = 0;
  while (i < length && (is_one_of(code[i], legacy_prefixes) || is_rex(code[i]))) ++i;
  if (i == length) return false;
  if (is_one_of(code[i], privileged_opcodes)) return true;
  return code[i] == 0x0F && i + 1 < length && is_one_of(code[i + 1], privileged0_f_opcodes);
}

fault_code divide_error_code(const unsigned char* code, std::size_t length,
                             const x86_64_registers& registers, fault_code unknown) noexcept {
  switch (divisor_of(code, length, registers)) {
    case divisor::zero:
      return fault_code::int_divide_by_zero;
    case divisor::nonzero:
      return fault_code::int_overflow;
    case divisor::unknown:
      break;
  }
  return unknown;
}

// The pushes: 50 to 57 (a register), 68 and 6A (an immediate), 9C (the
// flags) and FF with 6 in its ModRM byte's middle field. Otherwise the ModRM
// byte follows the opcode (0F and one byte, 0F 38 or 0F 3A and one byte, or
// a VEX or EVEX prefix); a memory operand's base is rsp or rbp.
bool is_frame_access(const unsigned char* code, std::size_t length) noexcept {
  const prefix_run p = read_prefixes(code, length);
  std::size_t i = p.length;
  if (i >= length) return false;
  const unsigned char op = code[i];
  if ((op >= 0x50 && op <= 0x57) || op == 0x68 || op == 0x6A || op == 0x9C) return true;
  int rex_b = (p.rex & 1) << 3;
  std::size_t modrm_at = i + 1;
  if (op == 0x0F) {
    modrm_at = i + 2;
    if (i + 1 < length && (code[i + 1] == 0x38 || code[i + 1] == 0x3A)) modrm_at = i + 3;
  } else if (op == 0xC5) {
    modrm_at = i + 3;
    rex_b = 0;
  } else if (op == 0xC4 || op == 0x62) {
    // The inverted B bit of the VEX or EVEX prefix's second byte.
    rex_b = i + 1 < length && (code[i + 1] & 0x20) == 0 ? 8 : 0;
    modrm_at = op == 0xC4 ? i + 4 : i + 5;
  }
  if (modrm_at >= length) return false;
  const unsigned char modrm = code[modrm_at];
  const int mod = modrm >> 6, rm = modrm & 7;
  if (op == 0xFF && ((modrm >> 3) & 7) == 6) return true;  // push of a memory operand
  if (mod == 3) return false;
  int base = rm | rex_b;
  if (rm == 4) {
    if (modrm_at + 1 >= length) return false;
    const unsigned char sib = code[modrm_at + 1];
    if (mod == 0 && (sib & 7) == 5) return false;  // no base
    base = (sib & 7) | rex_b;
  } else if (mod == 0 && rm == 5) {
    return false;  // rip-relative
  }
  return base == 4 || base == 5;
}

// A direct call is E8; an indirect one FF with 2 in its ModRM byte's middle
// field. Prefixes come first.
bool is_call_instruction(const unsigned char* code, std::size_t length) noexcept {
  const std::size_t i = read_prefixes(code, length).length;
  if (i >= length) return false;
  if (code[i] == 0xE8) return true;
  return code[i] == 0xFF && i + 1 < length && ((code[i + 1] >> 3) & 7) == 2;
}

stepped_instruction stepped_instruction_of(const unsigned char* code, std::size_t length) noexcept {
  const prefix_run p = read_prefixes(code, length);
  const std::size_t i = p.length;
  if (i >= length) return {};
  switch (code[i]) {
    case 0xE8:
      return i + 5 <= length ? stepped_instruction{stepped_kind::call, i + 5}
                             : stepped_instruction{};
    case 0xFF: {
      if (i + 1 >= length || ((code[i + 1] >> 3) & 7) != 2) return {};
      const std::size_t operand = operand_length(code + i + 1, length - i - 1);
      if (operand == 0) return {};
      return {stepped_kind::call, i + 1 + operand};
    }
    case 0xC3:
    case 0xC2:
    case 0xCB:
    case 0xCA:
      return {stepped_kind::ret, 0};
    case 0x9C:
      return {stepped_kind::flags_push, 0};
    case 0x9D:
      return {stepped_kind::flags_pop, 0};
    case 0xCF:
      return (p.rex & 8) != 0 ? stepped_instruction{stepped_kind::interrupt_return, 0}
                              : stepped_instruction{};
    default:
      return {};
  }
}

// A direct call is E8 and a 32-bit offset from the return address; an
// indirect one an optional REX prefix, FF and a ModRM operand with 2 in its
// middle field. Each instruction length that fits is tried. A direct call
// went to `target` when its offset leads there, or to a linkage stub that
// jumps there (an absent weak function's slot holds 0).
bool ends_with_call(const unsigned char* code, std::size_t length, std::uintptr_t return_address,
                    const void* target) noexcept {
  const unsigned char* end = code + length;
  for (std::size_t k = 2; k <= length; ++k) {
    const unsigned char* start = end - k;
    if (k == 5 && start[0] == 0xE8) {
      const std::uintptr_t to =
          return_address + static_cast<std::uintptr_t>(displacement_at(start + 1, 4));
      const auto wanted = reinterpret_cast<std::uintptr_t>(target);
      if (to == wanted || through_linkage_stub(to) == wanted) return true;
    }
    const std::size_t opcode = is_rex(start[0]) ? 1 : 0;
    if (opcode + 2 > k || start[opcode] != 0xFF) continue;
    const unsigned char* modrm = start + opcode + 1;
    if (((modrm[0] >> 3) & 7) == 2 && operand_length(modrm, k - opcode - 1) == k - opcode - 1) {
      return true;
    }
  }
  return false;
}

namespace {

// The 64-bit word at `address`, or 0 when it cannot be read.
std::uintptr_t word_at(std::uintptr_t address) {
  std::uintptr_t word = 0;
  const auto* from = reinterpret_cast<const void*>(address);
  return read_without_faulting(&word, from, sizeof word) == sizeof word ? word : 0;
}

// endbr64, which a stub may begin with, and the bnd prefix of its jump.
constexpr unsigned char endbr64_bytes[] = {0xF3, 0x0F, 0x1E, 0xFA};
constexpr unsigned char bnd_prefix = 0xF2;

}  // namespace

// A stub of the procedure linkage table jumps through its slot of the
// global offset table: FF 25 and the slot's 32-bit offset from the end of
// the jump, after an optional endbr64 and bnd prefix.
std::uintptr_t through_linkage_stub(std::uintptr_t address) noexcept {
  unsigned char stub[sizeof endbr64_bytes + 7];
  const std::size_t n =
      read_without_faulting(stub, reinterpret_cast<const void*>(address), sizeof stub);
  std::size_t i = 0;
  // Compared a byte at a time: this is the only comparison of memory here.
  if (n >= sizeof endbr64_bytes && stub[0] == endbr64_bytes[0] && stub[1] == endbr64_bytes[1] &&
      stub[2] == endbr64_bytes[2] && stub[3] == endbr64_bytes[3]) {
    i = sizeof endbr64_bytes;
  }
  if (i < n && stub[i] == bnd_prefix) ++i;
  if (i + 6 > n || stub[i] != 0xFF || stub[i + 1] != 0x25) return address;
  const std::uintptr_t next = address + i + 6;
  return word_at(next + static_cast<std::uintptr_t>(displacement_at(stub + i + 2, 4)));
}

// A jump is EB and an 8-bit offset, or E9 and a 32-bit one, from its end.
std::uintptr_t through_jumps(std::uintptr_t address) noexcept {
  for (int jumps = 0; jumps < 4; ++jumps) {
    unsigned char jump[5];
    const std::size_t n =
        read_without_faulting(jump, reinterpret_cast<const void*>(address), sizeof jump);
    if (n >= 2 && jump[0] == 0xEB) {
      address += 2 + static_cast<std::uintptr_t>(displacement_at(jump + 1, 1));
    } else if (n == 5 && jump[0] == 0xE9) {
      address += 5 + static_cast<std::uintptr_t>(displacement_at(jump + 1, 4));
    } else {
      break;
    }
  }
  return address;
}

// A jump with a 32-bit offset is E9 and the offset from its end.
void for_each_jump_out(std::uintptr_t start, std::uintptr_t end,
                       void (*found)(std::uintptr_t target, void* data), void* data) noexcept {
  unsigned char code[256];
  for (std::uintptr_t at = start; at < end;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uintptr_t>(end - at, sizeof code));
    const std::size_t n = read_without_faulting(code, reinterpret_cast<const void*>(at), want);
    if (n < 5) return;
    // Each piece overlaps the next by the 4 bytes of an offset.
    for (std::size_t i = 0; i + 5 <= n; ++i) {
      if (code[i] != 0xE9) continue;
      const std::uintptr_t target =
          at + i + 5 + static_cast<std::uintptr_t>(displacement_at(code + i + 1, 4));
      if (target < start || target >= end) found(target, data);
    }
    at += n - 4;
  }
}

std::uintptr_t next_call_after(std::uintptr_t pc, std::uintptr_t end,
                               bool (*is_function)(std::uintptr_t)) noexcept {
  unsigned char code[256];
  for (std::uintptr_t at = pc + 1; at + 2 <= end;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uintptr_t>(end - at, sizeof code));
    const std::size_t n = read_without_faulting(code, reinterpret_cast<const void*>(at), want);
    if (n < 2) return 0;
    for (std::size_t i = 0; i + 2 <= n; ++i) {
      const unsigned char* c = code + i;
      if (c[0] == 0xFF && (c[1] & 0xF8) == 0xD0) return at + i - (i > 0 && c[-1] == 0x41 ? 1 : 0);
      if (c[0] == 0xE8 && i + 5 <= n) {
        const std::uintptr_t target =
            at + i + 5 + static_cast<std::uintptr_t>(displacement_at(c + 1, 4));
        if (is_function(target)) return at + i;
      }
    }
    // Each piece overlaps the next by the 4 bytes of an offset.
    if (n <= 4) return 0;
    at += n - 4;
  }
  return 0;
}

// A direct call, E8 and a 32-bit offset from the return address; an indirect
// one through a slot, FF 15 and the slot's 32-bit offset from the return
// address.
std::uintptr_t call_target_before(std::uintptr_t return_address) noexcept {
  unsigned char call[6];
  if (read_without_faulting(call, reinterpret_cast<const void*>(return_address - sizeof call),
                            sizeof call) != sizeof call) {
    return 0;
  }
  const auto offset = static_cast<std::uintptr_t>(displacement_at(call + 2, 4));
  if (call[0] == 0xFF && call[1] == 0x15) return word_at(return_address + offset);
  if (call[1] == 0xE8) {
    const auto relative = static_cast<std::uintptr_t>(displacement_at(call + 2, 4));
    return through_linkage_stub(return_address + relative);
  }
  return 0;
}

}  // namespace faults_internal
