// The processor part of the Linux fault handler on 64-bit ARM: the registers
// of the faulting context, the instructions at the fault, the floating-point
// control and status registers.
//
// What the kernel delivers on this processor, beside the signal table's notes
// on x86-64:
// - SIGSEGV SEGV_MAPERR, SEGV_ACCERR: a page fault, with si_addr the data
//   address (the instruction's, for a fetch); the access violation rule and
//   the stack's growth region apply as on x86-64. There is no
//   general-protection fault: an address beyond the address space is a page
//   fault too.
// - SIGBUS BUS_ADRALN: an access that must be aligned and is not (an
//   exclusive or atomic access, a misaligned stack pointer), with si_addr the
//   data address. Ordinary loads and stores may be misaligned, and there is
//   no flag that makes them fault.
// - SIGILL ILL_ILLOPC: an undefined instruction, and equally one that only a
//   higher level may run; the instruction tells which.
// - SIGTRAP TRAP_BRKPT: brk, with the pc at the brk itself, inside its
//   function. TRAP_TRACE: a single step, which only a debugger turns on.
// - SIGFPE: never for an integer division, which gives 0 for a zero divisor
//   and INT64_MIN for INT64_MIN / -1; FPE_FLT* only where the processor
//   implements the optional floating-point traps and code has enabled one.
#include "faults/linux/context_aarch64.h"

#include <signal.h>
#include <sys/ucontext.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "faults/aarch64/decoding.h"
#include "faults/fault_handler.h"
#include "faults/linux/context.h"
#include "faults/linux/memory.h"

namespace faults_internal {

using errors::fault_code;

namespace {

// The control register's fields of the default state: the trap enables of
// the invalid operation, division by zero, overflow, underflow, inexact result
// and input denormal (bits 8 to 12 and 15), the rounding mode (22 and 23, 0
// to nearest), flush to zero (24, and 19 for half precision), the default NaN
// (25) and the alternative half-precision format (26). All are 0 there.
constexpr std::uint64_t trap_enables = 0x9F00;
constexpr std::uint64_t rounding_mode = 0xC00000;
constexpr std::uint64_t number_modes = 0x7080000;
// The status register's cumulative exception flags, bits 0 to 4 and 7.
constexpr std::uint64_t exception_flags = 0x9F;

std::uint64_t read_fpcr() noexcept {
  std::uint64_t value;
  asm volatile("mrs %0, fpcr" : "=r"(value));
  return value;
}

std::uint64_t read_fpsr() noexcept {
  std::uint64_t value;
  asm volatile("mrs %0, fpsr" : "=r"(value));
  return value;
}

void write_fpcr(std::uint64_t value) noexcept {
  asm volatile("msr fpcr, %0" : : "r"(value));
}

void write_fpsr(std::uint64_t value) noexcept {
  asm volatile("msr fpsr, %0" : : "r"(value));
}

// The faulting code's floating-point control and status registers, from the
// floating-point record of the context's extension area (record_of).
struct floating_point_state {
  std::uint32_t fpsr, fpcr;
};

// The offset of the record with `magic` in the context's extension area
// (a chain of records, each headed by its magic number and size, that a
// record of magic 0 ends), or the area's size when it has none.
std::size_t record_of(const ucontext_t& context, std::uint32_t magic) noexcept {
  const unsigned char* area = context.uc_mcontext.__reserved;
  const std::size_t end = sizeof context.uc_mcontext.__reserved;
  for (std::size_t at = 0; at + sizeof(_aarch64_ctx) <= end;) {
    _aarch64_ctx head;
    std::memcpy(&head, area + at, sizeof head);
    if (head.magic == magic && at + head.size <= end) return at;
    if (head.magic == 0 || head.size == 0) break;
    at += head.size;
  }
  return end;
}

std::size_t floating_point_record(const ucontext_t& context) noexcept {
  return record_of(context, FPSIMD_MAGIC);
}

// Whether the context's SIMD registers come back from the scalable vector
// record rather than the floating-point one: it holds their values (it is
// longer than its header), or lies in the extra space past the area.
bool vectors_in_scalable_record(const ucontext_t& context) noexcept {
  const std::size_t end = sizeof context.uc_mcontext.__reserved;
  if (record_of(context, EXTRA_MAGIC) != end) return true;
  const std::size_t at = record_of(context, SVE_MAGIC);
  if (at == end) return false;
  _aarch64_ctx head;
  std::memcpy(&head, context.uc_mcontext.__reserved + at, sizeof head);
  return head.size > sizeof(sve_context);
}

bool find_floating_point_state(const ucontext_t& context, floating_point_state& state) noexcept {
  const std::size_t at = floating_point_record(context);
  if (at == sizeof context.uc_mcontext.__reserved) return false;
  const unsigned char* record = context.uc_mcontext.__reserved + at;
  std::memcpy(&state.fpsr, record + offsetof(fpsimd_context, fpsr), sizeof state.fpsr);
  std::memcpy(&state.fpcr, record + offsetof(fpsimd_context, fpcr), sizeof state.fpcr);
  return true;
}

}  // namespace

const void* faulting_pc(const ucontext_t& context) noexcept {
  return reinterpret_cast<const void*>(context.uc_mcontext.pc);
}

std::uintptr_t faulting_sp(const ucontext_t& context) noexcept {
  return static_cast<std::uintptr_t>(context.uc_mcontext.sp);
}

bool is_privileged_instruction_at(const void* pc) noexcept {
  std::uint32_t instruction = 0;
  return read_instruction(reinterpret_cast<std::uintptr_t>(pc), instruction) &&
         is_privileged_instruction(instruction);
}

// The kernel reports an instruction that only a higher level may run as an
// undefined one.
fault_code refine_fault_code(fault_code code, const ucontext_t& context) noexcept {
  if (code == fault_code::illegal_instruction &&
      is_privileged_instruction_at(faulting_pc(context))) {
    return fault_code::priv_instruction;
  }
  return code;
}

// A call through a bad pointer (null, say) faults at its target, with the
// return address in the link register: the context becomes the call
// instruction itself, in the caller. A breakpoint and a single step need
// nothing: the pc names the brk, and after a step the next instruction.
void place_for_unwinding(int signo, const siginfo_t& info, ucontext_t& context) noexcept {
  if (signo != SIGSEGV || info.si_addr != faulting_pc(context)) return;
  const auto call = static_cast<std::uintptr_t>(context.uc_mcontext.regs[30]) - instruction_length;
  std::uint32_t instruction = 0;
  if (!read_instruction(call, instruction) ||
      !is_call_to(instruction, call, static_cast<std::uintptr_t>(context.uc_mcontext.pc))) {
    return;
  }
  context.uc_mcontext.pc = call;
}

// The fault address of an instruction fetch is the fetched instruction's,
// the pc; a data access there would read the faulting instruction itself,
// which lies in code, not on the stack, either way.
bool is_instruction_fetch(const siginfo_t& info, const ucontext_t& context) noexcept {
  return info.si_addr == faulting_pc(context);
}

bool read_instruction(std::uintptr_t address, std::uint32_t& instruction) noexcept {
  const auto* at = reinterpret_cast<const void*>(address);
  return read_without_faulting(&instruction, at, sizeof instruction) == sizeof instruction;
}

// A load into a SIMD register is written where the signal's return takes
// the register from.
unsigned char (*vector_registers(ucontext_t& context) noexcept)[16] {
  const std::size_t at = floating_point_record(context);
  if (at == sizeof context.uc_mcontext.__reserved || vectors_in_scalable_record(context)) {
    return nullptr;
  }
  return reinterpret_cast<unsigned char(*)[16]>(context.uc_mcontext.__reserved + at +
                                                offsetof(fpsimd_context, vregs));
}

void set_faulting_pc(ucontext_t& context, const void* pc) noexcept {
  context.uc_mcontext.pc = reinterpret_cast<std::uintptr_t>(pc);
}

// The unwinder's data registers are x0 and x1.
void enter_landing_pad(ucontext_t& context, const void* pad, const void* exception) noexcept {
  set_faulting_pc(context, pad);
  context.uc_mcontext.regs[0] = reinterpret_cast<std::uintptr_t>(exception);
  context.uc_mcontext.regs[1] = 0;
}

// A call does not touch the stack here.
bool is_call_at_fault(const ucontext_t&) noexcept {
  return false;
}

bool is_frame_access_at_fault(const ucontext_t& context) noexcept {
  std::uint32_t instruction = 0;
  return read_instruction(reinterpret_cast<std::uintptr_t>(faulting_pc(context)), instruction) &&
         is_frame_access(instruction);
}

// x19 to x28, the frame pointer x29 and the link register x30: their DWARF
// numbers are their own.
constexpr int dwarf_x19 = 19;
constexpr int dwarf_x30 = 30;
constexpr preserved_register_numbers x19_to_x30() noexcept {
  preserved_register_numbers numbers{};
  for (int r = dwarf_x19; r <= dwarf_x30; ++r) numbers.dwarf[numbers.count++] = r;
  return numbers;
}
const preserved_register_numbers preserved_registers = x19_to_x30();

void leave_for_call(ucontext_t& context, std::uintptr_t return_address, std::uintptr_t sp,
                    const std::uintptr_t (&preserved)[max_preserved_registers]) noexcept {
  context.uc_mcontext.pc = return_address - instruction_length;
  context.uc_mcontext.sp = sp;
  for (int i = 0; i < preserved_registers.count; ++i) {
    context.uc_mcontext.regs[preserved_registers.dwarf[i]] = preserved[i];
  }
}

// There is no flag that makes user code's misaligned accesses fault.
void clear_alignment_check() noexcept {}

// The handler starts with the faulting code's floating-point registers; its
// control settings come back from the context all the same, and every
// cumulative exception flag is cleared.
void restore_floating_point_control(const ucontext_t& context) noexcept {
  floating_point_state state{};
  if (!find_floating_point_state(context, state)) return;
  write_fpcr(state.fpcr);
  write_fpsr(state.fpsr & ~exception_flags);
}

// The C library's default environment leaves some of these fields (the input
// denormal's trap enable, the default NaN, the half-precision format) as they
// were.
void reset_floating_point_control() noexcept {
  write_fpcr(read_fpcr() & ~(trap_enables | rounding_mode | number_modes));
  write_fpsr(read_fpsr() & ~exception_flags);
}

}  // namespace faults_internal
