// Reading 64-bit ARM instructions at a fault: whether an undefined
// instruction was a privileged one, and whether the instruction before a
// return address was the call that went to a bad address.
#include "faults/aarch64/decoding.h"

#include <cstdint>

#include "faults/internal/calls.h"
#include "faults/internal/memory.h"

namespace faults_internal {
namespace {

// The fields of the system instruction class, 1101 0101 00 L op0 op1 CRn CRm
// op2 Rt.
constexpr std::uint32_t system_class_mask = 0xFFC00000;
constexpr std::uint32_t system_class = 0xD5000000;

std::uint32_t field(std::uint32_t instruction, int low, int width) {
  return (instruction >> low) & ((std::uint32_t{1} << width) - 1);
}

// op1 names the lowest level that may run a system instruction or reach a
// system register: 3 is user code; 0, 4, 5 and 6 are the kernel's level, the
// hypervisor's and the secure monitor's.
constexpr std::uint32_t user_op1 = 3;

// The writes of a processor state field (msr with an immediate: op0 0, CRn 4)
// that only the kernel may make, by op1 and op2: UAO, PAN and SPSel (0 3, 0 4,
// 0 5), ALLINT (1 0), and the interrupt masks DAIFSet and DAIFClr (3 6, 3 7),
// whose access Linux does not give user code. The other encodings there are
// user code's (SSBS, DIT, TCO, SVCR; cfinv and the flag conversions) or
// undefined everywhere.
bool is_privileged_state_write(std::uint32_t op1, std::uint32_t op2) {
  switch (op1) {
    case 0:
      return op2 >= 3 && op2 <= 5;
    case 1:
      return op2 == 0;
    case user_op1:
      return op2 == 6 || op2 == 7;
    default:
      return false;
  }
}

bool is_privileged_system_instruction(std::uint32_t instruction) {
  const std::uint32_t op0 = field(instruction, 19, 2), op1 = field(instruction, 16, 3);
  const std::uint32_t crn = field(instruction, 12, 4), op2 = field(instruction, 5, 3);
  if (op0 == 0) {
    // Hints, barriers and the like (CRn 2 and 3) are every level's.
    return crn == 4 && field(instruction, 21, 1) == 0 && field(instruction, 0, 5) == 0x1F &&
           is_privileged_state_write(op1, op2);
  }
  // op0 1: sys and sysl; op0 2 and 3: mrs and msr of a register.
  return op1 != user_op1;
}

// eret, and eretaa and eretab with pointer authentication.
bool is_exception_return(std::uint32_t instruction) {
  return (instruction & 0xFFFFFBFF) == 0xD69F0BFF || instruction == 0xD69F03E0;
}

// hvc and smc: exception generation, opc 000, LL 10 and 11.
bool is_hypervisor_or_monitor_call(std::uint32_t instruction) {
  const std::uint32_t masked = instruction & 0xFFE0001F;
  return masked == 0xD4000002 || masked == 0xD4000003;
}

}  // namespace

bool is_privileged_instruction(std::uint32_t instruction) noexcept {
  if ((instruction & system_class_mask) == system_class) {
    return is_privileged_system_instruction(instruction);
  }
  return is_exception_return(instruction) || is_hypervisor_or_monitor_call(instruction);
}

namespace {

// The offset of bl, a 26-bit word offset: its sign bit moved to the top,
// then shifted back with it.
std::uintptr_t bl_offset(std::uint32_t instruction) {
  const auto offset = static_cast<std::int32_t>(instruction << 6) >> 4;
  return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(offset));
}

bool is_bl(std::uint32_t instruction) {
  return (instruction & 0xFC000000) == 0x94000000;
}

bool read_words(std::uintptr_t address, std::uint32_t* words, std::size_t count) {
  const std::size_t size = count * sizeof *words;
  return read_without_faulting(words, reinterpret_cast<const void*>(address), size) == size;
}

// bti c, which a stub may begin with.
constexpr std::uint32_t bti_c = 0xD503245F;

}  // namespace

// bl: 1001 01 and a 26-bit word offset; a bl into a linkage stub went where
// the stub's slot leads. blr: D63F0000 with the register in bits 5 to 9.
// blraa, blrab, blraaz and blrabz: the same with bit 11 set and a key, a
// modifier register or none in bits 24, 10 and 0 to 4.
bool is_call_to(std::uint32_t instruction, std::uintptr_t address, std::uintptr_t target) noexcept {
  if (is_bl(instruction)) {
    const std::uintptr_t to = address + bl_offset(instruction);
    return to == target || through_linkage_stub(to) == target;
  }
  return (instruction & 0xFFFFFC1F) == 0xD63F0000 || (instruction & 0xFEFFF800) == 0xD63F0800;
}

// A stub of the procedure linkage table loads its slot's address in two
// steps and jumps to what it holds: adrp x16, the slot's page; ldr x17,
// [x16, the slot's offset in the page]; add x16, x16, the offset; br x17.
// It may begin with bti c.
std::uintptr_t through_linkage_stub(std::uintptr_t address) noexcept {
  std::uint32_t stub[3];
  if (!read_words(address, stub, 3)) return address;
  std::size_t i = stub[0] == bti_c ? 1 : 0;
  const std::uintptr_t adrp_at = address + i * 4;
  const std::uint32_t adrp = stub[i], ldr = stub[i + 1];
  // adrp x16: 1 immlo 10000 immhi Rd=16; ldr x17, [x16, #imm12 * 8].
  if ((adrp & 0x9F00001F) != 0x90000010 || (ldr & 0xFFC003FF) != 0xF9400211) return address;
  const std::uint64_t immediate = ((adrp >> 29) & 3) | (((adrp >> 5) & 0x7FFFF) << 2);
  // The 21-bit page count's sign bit moved to the top, then shifted back.
  const auto pages = static_cast<std::int64_t>(immediate << 43) >> 43;
  const std::uintptr_t page =
      (adrp_at & ~std::uintptr_t{0xFFF}) + static_cast<std::uintptr_t>(pages * 4096);
  const std::uintptr_t slot = page + ((ldr >> 10) & 0xFFF) * 8;
  std::uintptr_t value = 0;
  if (read_without_faulting(&value, reinterpret_cast<const void*>(slot), sizeof value) !=
      sizeof value) {
    return address;
  }
  return value;
}

// b: 0001 01 and a 26-bit word offset.
std::uintptr_t through_jumps(std::uintptr_t address) noexcept {
  for (int jumps = 0; jumps < 4; ++jumps) {
    std::uint32_t jump = 0;
    if (!read_words(address, &jump, 1) || (jump & 0xFC000000) != 0x14000000) break;
    address += bl_offset(jump);
  }
  return address;
}

// b: 0001 01 and a 26-bit word offset.
void for_each_jump_out(std::uintptr_t start, std::uintptr_t end,
                       void (*found)(std::uintptr_t target, void* data), void* data) noexcept {
  for (std::uintptr_t at = start; at + 4 <= end; at += 4) {
    std::uint32_t instruction = 0;
    if (!read_words(at, &instruction, 1)) return;
    if ((instruction & 0xFC000000) != 0x14000000) continue;
    const std::uintptr_t target = at + bl_offset(instruction);
    if (target < start || target >= end) found(target, data);
  }
}

// The loads and stores are the encodings with bit 27 set and bit 25 clear;
// their base register is in bits 5 to 9, 31 standing for sp there.
bool is_frame_access(std::uint32_t instruction) noexcept {
  if ((instruction & 0x0A000000) != 0x08000000) return false;
  const std::uint32_t base = field(instruction, 5, 5);
  return base == 31 || base == 29;
}

std::uintptr_t next_call_after(std::uintptr_t pc, std::uintptr_t end,
                               bool (*)(std::uintptr_t)) noexcept {
  for (std::uintptr_t at = pc + 4; at + 4 <= end; at += 4) {
    std::uint32_t instruction = 0;
    if (!read_words(at, &instruction, 1)) return 0;
    if (is_bl(instruction) || (instruction & 0xFFFFFC1F) == 0xD63F0000 ||
        (instruction & 0xFEFFF800) == 0xD63F0800) {
      return at;
    }
  }
  return 0;
}

std::uintptr_t call_target_before(std::uintptr_t return_address) noexcept {
  std::uint32_t instruction = 0;
  const std::uintptr_t call = return_address - 4;
  if (!read_words(call, &instruction, 1) || !is_bl(instruction)) return 0;
  return through_linkage_stub(call + bl_offset(instruction));
}

}  // namespace faults_internal
