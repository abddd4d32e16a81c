// Reading the divide instruction at a divide error. The processor raises the
// same divide error for a zero divisor and for a quotient that does not fit
// (INT_MIN / -1); Windows tells the two apart by the fault code it reports,
// other implementations of its interface (Wine) do not, so the handler reads
// the divisor itself.
#include <cstdint>
#include <cstring>

#include "faults/windows/memory.h"

namespace errors_internal {

using errors::fault_code;

namespace {

// The legacy prefixes: segment overrides, operand and address size, lock, rep.
constexpr unsigned char kLegacyPrefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65,
                                             0x66, 0x67, 0xF0, 0xF2, 0xF3};

bool is_legacy_prefix(unsigned char byte) {
  for (unsigned char p : kLegacyPrefixes) {
    if (p == byte) return true;
  }
  return false;
}

// The prefixes in front of an opcode, and what they change.
struct prefix_run {
  std::size_t length = 0;
  bool operand_16 = false;    // 66
  bool address_32 = false;    // 67
  bool segment_base = false;  // 64, 65: a segment base the context does not hold
  unsigned char rex = 0;
};

prefix_run read_prefixes(const unsigned char* code, std::size_t length) {
  prefix_run p;
  for (; p.length < length; ++p.length) {
    const unsigned char b = code[p.length];
    if ((b & 0xF0) == 0x40) {
      p.rex = b;
      continue;
    }
    if (!is_legacy_prefix(b)) break;
    p.rex = 0;  // a REX prefix counts only right before the opcode
    p.operand_16 = p.operand_16 || b == 0x66;
    p.address_32 = p.address_32 || b == 0x67;
    p.segment_base = p.segment_base || b == 0x64 || b == 0x65;
  }
  return p;
}

// General register `number` as instructions number them.
std::uint64_t general_register(const CONTEXT& c, int number) {
  const DWORD64 registers[16] = {c.Rax, c.Rcx, c.Rdx, c.Rbx, c.Rsp, c.Rbp, c.Rsi, c.Rdi,
                                 c.R8,  c.R9,  c.R10, c.R11, c.R12, c.R13, c.R14, c.R15};
  return registers[number & 15];
}

std::int64_t displacement_at(const unsigned char* at, std::size_t size) {
  if (size == 1) return static_cast<std::int8_t>(at[0]);
  std::int32_t d;
  std::memcpy(&d, at, sizeof d);
  return d;
}

// The instruction being read: its bytes, its prefixes, where its ModRM byte
// is, and the registers it runs with.
struct divide {
  const unsigned char* code;
  std::size_t length;
  prefix_run prefixes;
  std::size_t modrm;  // offset of the ModRM byte
  const CONTEXT& context;
};

// The address the memory operand names; false when the bytes stop short.
bool operand_address(const divide& d, std::uint64_t& address) {
  const unsigned char* modrm = d.code + d.modrm;
  const int mod = modrm[0] >> 6, rm = modrm[0] & 7;
  const int rex_b = (d.prefixes.rex & 1) << 3, rex_x = (d.prefixes.rex & 2) << 2;
  std::size_t operand = 1;  // the ModRM byte, then a SIB byte, then the displacement
  std::size_t displacement = mod == 1 ? 1 : mod == 2 ? 4 : 0;
  bool rip_relative = false;
  address = 0;
  if (rm == 4) {
    if (d.modrm + 2 > d.length) return false;
    const unsigned char sib = modrm[1];
    const int base = sib & 7, index = ((sib >> 3) & 7) | rex_x;
    operand = 2;
    if (mod == 0 && base == 5) {
      displacement = 4;
    } else {
      address = general_register(d.context, base | rex_b);
    }
    if (index != 4) address += general_register(d.context, index) << (sib >> 6);
  } else if (mod == 0 && rm == 5) {
    displacement = 4;
    rip_relative = true;
  } else {
    address = general_register(d.context, rm | rex_b);
  }
  const std::size_t end = d.modrm + operand + displacement;
  if (end > d.length) return false;
  if (displacement > 0) {
    address += static_cast<std::uint64_t>(displacement_at(modrm + operand, displacement));
  }
  if (rip_relative) address += d.context.Rip + end;
  if (d.prefixes.address_32) address &= 0xFFFFFFFF;
  return true;
}

// The divisor of `d`, a div or idiv, of `size` bytes; false when it cannot be
// read.
bool read_divisor(const divide& d, std::size_t size, std::uint64_t& divisor) {
  const int mod = d.code[d.modrm] >> 6, rm = d.code[d.modrm] & 7;
  if (mod == 3) {
    std::uint64_t value = general_register(d.context, rm | ((d.prefixes.rex & 1) << 3));
    // Without REX the byte registers 4 to 7 are ah, ch, dh and bh.
    if (size == 1 && d.prefixes.rex == 0 && rm >= 4)
      value = general_register(d.context, rm - 4) >> 8;
    divisor = size == 8 ? value : value & ((std::uint64_t{1} << (8 * size)) - 1);
    return true;
  }
  std::uint64_t address = 0;
  if (d.prefixes.segment_base || !operand_address(d, address)) return false;
  unsigned char bytes[8] = {};
  if (read_without_faulting(bytes, reinterpret_cast<const void*>(address), size) != size) {
    return false;
  }
  std::memcpy(&divisor, bytes, sizeof divisor);
  return true;
}

}  // namespace

fault_code divide_error_code(const unsigned char* code, std::size_t length, const CONTEXT& context,
                             fault_code reported) noexcept {
  const prefix_run p = read_prefixes(code, length);
  const std::size_t opcode = p.length;
  if (opcode + 1 >= length || (code[opcode] != 0xF6 && code[opcode] != 0xF7)) return reported;
  const int operation = (code[opcode + 1] >> 3) & 7;  // 6 div, 7 idiv
  if (operation != 6 && operation != 7) return reported;
  const std::size_t size = code[opcode] == 0xF6 ? 1 : (p.rex & 8) != 0 ? 8 : p.operand_16 ? 2 : 4;
  std::uint64_t divisor = 0;
  if (!read_divisor({code, length, p, opcode + 1, context}, size, divisor)) return reported;
  return divisor != 0 ? fault_code::int_overflow : fault_code::int_divide_by_zero;
}

}  // namespace errors_internal
