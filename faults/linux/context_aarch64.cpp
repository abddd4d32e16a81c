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
#include <signal.h>
#include <sys/mman.h>
#include <sys/ucontext.h>
#include <unwind.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "faults/aarch64/decoding.h"
#include "faults/aarch64/out_of_line.h"
#include "faults/fault_handler.h"
#include "faults/linux/context.h"
#include "faults/linux/memory.h"
#include "faults/linux/frames.h"

namespace errors_internal {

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

// Every instruction is 4 bytes long.
constexpr std::size_t instruction_length = 4;

// The instruction at `address`, read without faulting; false when it cannot
// be read.
bool read_instruction(std::uintptr_t address, std::uint32_t& instruction) noexcept {
  const auto* at = reinterpret_cast<const void*>(address);
  return read_without_faulting(&instruction, at, sizeof instruction) == sizeof instruction;
}

// The registers a call preserves that a frame under construction may have
// changed already: x19 to x28, the frame pointer x29 and the link register
// x30, by their DWARF numbers, which are their own.
constexpr int first_preserved = 19;
constexpr int preserved_count = 12;

// The caller of a frame under construction, as the unwinder sees it.
struct caller_state {
  int frames_seen = 0;
  std::uintptr_t stack_pointer = 0;
  std::uintptr_t return_address = 0;
  std::uintptr_t preserved[preserved_count] = {};
};

// The unwinder gives a frame's context the stack pointer it had at its call
// as its CFA: the CFA of the frame it called.
bool note_caller(_Unwind_Context* frame, void* data) {
  auto& caller = *static_cast<caller_state*>(data);
  if (caller.frames_seen++ == 0) return true;
  caller.stack_pointer = static_cast<std::uintptr_t>(_Unwind_GetCFA(frame));
  caller.return_address = static_cast<std::uintptr_t>(_Unwind_GetIP(frame));
  for (int i = 0; i < preserved_count; ++i) {
    caller.preserved[i] = static_cast<std::uintptr_t>(_Unwind_GetGR(frame, first_preserved + i));
  }
  return false;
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

void set_faulting_pc(ucontext_t& context, const void* pc) noexcept {
  context.uc_mcontext.pc = reinterpret_cast<std::uintptr_t>(pc);
}

// The unwinder's data registers are x0 and x1.
void enter_landing_pad(ucontext_t& context, const void* pad, const void* exception) noexcept {
  set_faulting_pc(context, pad);
  context.uc_mcontext.regs[0] = reinterpret_cast<std::uintptr_t>(exception);
  context.uc_mcontext.regs[1] = 0;
}

bool is_call_next(const ucontext_t& context) noexcept {
  std::uint32_t instruction = 0;
  return read_instruction(context.uc_mcontext.pc, instruction) && is_call(instruction);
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

void leave_frame_under_construction(ucontext_t& context) noexcept {
  caller_state caller;
  if (!walk_faulting_calls(faulting_pc(context), 2, &note_caller, &caller) ||
      caller.return_address == 0) {
    return;
  }
  context.uc_mcontext.pc = caller.return_address - instruction_length;
  context.uc_mcontext.sp = caller.stack_pointer;
  for (int i = 0; i < preserved_count; ++i) {
    context.uc_mcontext.regs[first_preserved + i] = caller.preserved[i];
  }
}

namespace {

// Stepping out of line. The processor has no single step for user code, so
// each instruction that must run is copied to a page of the stepping's own,
// followed by a breakpoint, and run there; the breakpoint's trap ends the
// step, and the code goes on after the instruction's own address. An
// instruction that reads the pc is done on the registers at the trap of the
// breakpoint alone. A call runs whole, at full speed, with the breakpoint
// for its return address: its trap is the return, after which the code goes
// on after the call with the return address the call would have left.

// brk with a code of the stepping's own.
constexpr std::uint32_t step_breakpoint = 0xD4200000 | (0x5E7 << 5);
// The stepping's page; the kernel rounds the length up to its page size.
constexpr std::size_t page_length = 4096;

enum class pending_step { none, copied, emulated, call };

// The stepping under way, written by the handled thread alone, in its
// handlers. The page stays mapped while a call that returns to it may still
// be running, and is unmapped when the stepping ends otherwise.
struct displaced_stepping {
  std::uint32_t* page = nullptr;
  pending_step pending = pending_step::none;
  std::uintptr_t origin = 0;  // the address of the instruction stepped
  std::uint64_t next = 0;     // where a copied one goes on
  bool then_return = false;   // a copied authentication goes on at x30
  std::uint64_t link = 0;     // x30 before a call was readied
};

constinit displaced_stepping displaced;

std::uintptr_t page_address() noexcept {
  return reinterpret_cast<std::uintptr_t>(displaced.page);
}

// The page's first word holds the copied instruction; its second, the
// breakpoint. The page is writable only while it is written.
bool copy_to_page(std::uint32_t instruction) noexcept {
  std::uint32_t* page = displaced.page;
  if (page[0] == instruction) return true;
  if (::mprotect(page, page_length, PROT_READ | PROT_WRITE) != 0) return false;
  page[0] = instruction;
  if (::mprotect(page, page_length, PROT_READ | PROT_EXEC) != 0) return false;
  __builtin___clear_cache(reinterpret_cast<char*>(page), reinterpret_cast<char*>(page + 2));
  return true;
}

step_registers registers_of(ucontext_t& context) noexcept {
  step_registers registers{};
  std::memcpy(registers.x, context.uc_mcontext.regs, sizeof registers.x);
  registers.sp = context.uc_mcontext.sp;
  registers.pc = context.uc_mcontext.pc;
  registers.pstate = context.uc_mcontext.pstate;
  // A load into a SIMD register is written where the signal's return takes
  // the register from.
  const std::size_t at = floating_point_record(context);
  if (at != sizeof context.uc_mcontext.__reserved && !vectors_in_scalable_record(context)) {
    registers.vector = reinterpret_cast<unsigned char(*)[16]>(context.uc_mcontext.__reserved + at +
                                                              offsetof(fpsimd_context, vregs));
  }
  return registers;
}

// The instruction at the context's pc, done on its registers.
bool emulate_at(ucontext_t& context) noexcept {
  std::uint32_t instruction = 0;
  if (!read_instruction(context.uc_mcontext.pc, instruction)) return false;
  step_registers registers = registers_of(context);
  if (displace_instruction(instruction, registers).kind != displaced_kind::emulated) return false;
  std::memcpy(context.uc_mcontext.regs, registers.x, sizeof registers.x);
  context.uc_mcontext.pc = registers.pc;
  return true;
}

// Puts a readied step back: the context at the instruction, as it was.
void unready_step(ucontext_t& context) noexcept {
  displaced_stepping& s = displaced;
  if (s.pending == pending_step::call) context.uc_mcontext.regs[30] = s.link;
  context.uc_mcontext.pc = s.origin;
  s.pending = pending_step::none;
}

}  // namespace

bool begin_stepping(ucontext_t&) noexcept {
  displaced_stepping& s = displaced;
  s.pending = pending_step::none;
  if (s.page != nullptr) return true;
  void* page =
      ::mmap(nullptr, page_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return false;
  s.page = static_cast<std::uint32_t*>(page);
  s.page[0] = step_breakpoint;
  s.page[1] = step_breakpoint;
  if (::mprotect(page, page_length, PROT_READ | PROT_EXEC) != 0) {
    ::munmap(page, page_length);
    s.page = nullptr;
    return false;
  }
  __builtin___clear_cache(static_cast<char*>(page), static_cast<char*>(page) + 8);
  return true;
}

next_instruction continue_stepping(ucontext_t& context) noexcept {
  displaced_stepping& s = displaced;
  s.pending = pending_step::none;
  const std::uintptr_t pc = context.uc_mcontext.pc;
  std::uint32_t instruction = 0;
  if (!read_instruction(pc, instruction)) return {step_kind::cannot_step, nullptr};
  step_registers registers = registers_of(context);
  const displaced_step step = displace_instruction(instruction, registers);
  s.origin = pc;
  switch (step.kind) {
    case displaced_kind::emulated:
      s.pending = pending_step::emulated;
      context.uc_mcontext.pc = page_address() + 4;
      return {is_return(instruction) ? step_kind::ret : step_kind::other, nullptr};
    case displaced_kind::copy:
      if (!copy_to_page(step.instruction)) return {step_kind::cannot_step, nullptr};
      s.pending = pending_step::copied;
      s.next = step.next;
      s.then_return = step.then_return;
      context.uc_mcontext.pc = page_address();
      return {step.then_return ? step_kind::ret : step_kind::other, nullptr};
    case displaced_kind::call:
      // bl reads the pc, and is done here; the others run on the page.
      if ((instruction & 0xFC000000) != 0x94000000 && !copy_to_page(instruction)) {
        return {step_kind::cannot_step, nullptr};
      }
      s.pending = pending_step::call;
      s.link = context.uc_mcontext.regs[30];
      if ((instruction & 0xFC000000) == 0x94000000) {
        context.uc_mcontext.regs[30] = page_address() + 4;
        context.uc_mcontext.pc = step.next;
      } else {
        context.uc_mcontext.pc = page_address();
      }
      return {step_kind::call, reinterpret_cast<const void*>(pc + instruction_length)};
    case displaced_kind::cannot_step:
      break;
  }
  return {step_kind::cannot_step, nullptr};
}

bool finish_step(const siginfo_t& info, ucontext_t& context) noexcept {
  displaced_stepping& s = displaced;
  if (s.pending == pending_step::none || info.si_code != TRAP_BRKPT ||
      context.uc_mcontext.pc != page_address() + 4) {
    return false;
  }
  switch (s.pending) {
    case pending_step::copied:
      context.uc_mcontext.pc = s.then_return ? context.uc_mcontext.regs[30] : s.next;
      break;
    case pending_step::emulated:
      context.uc_mcontext.pc = s.origin;
      if (!emulate_at(context)) return false;
      break;
    default:
      context.uc_mcontext.pc = s.origin + instruction_length;
      context.uc_mcontext.regs[30] = s.origin + instruction_length;
      break;
  }
  s.pending = pending_step::none;
  return true;
}

// A step readied but not run (a call the error is raised from, an
// instruction that faulted on the page, a call that faulted at its target)
// is put back. A call that runs on (one that faulted deeper inside) may
// still return to the page, which stays.
void end_stepping(ucontext_t& context) noexcept {
  displaced_stepping& s = displaced;
  const std::uintptr_t pc = context.uc_mcontext.pc;
  const bool on_page = pc == page_address() || pc == page_address() + 4;
  const bool call_readied =
      s.pending == pending_step::call && context.uc_mcontext.regs[30] == page_address() + 4;
  if (s.pending != pending_step::none && (on_page || call_readied)) unready_step(context);
  const bool call_running = s.pending == pending_step::call;
  s.pending = pending_step::none;
  if (!call_running && s.page != nullptr) {
    ::munmap(s.page, page_length);
    s.page = nullptr;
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

}  // namespace errors_internal
