// The single step on 64-bit ARM, out of line: each instruction run alone on
// a page of the stepping's own, followed by a breakpoint, or done on the
// registers (aarch64/out_of_line.h tells which).
#include <signal.h>
#include <sys/mman.h>
#include <sys/ucontext.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "faults/aarch64/decoding.h"
#include "faults/aarch64/out_of_line.h"
#include "faults/linux/context.h"
#include "faults/linux/context_aarch64.h"
#include "faults/linux/single_step.h"

namespace faults_internal {

bool is_call_next(const ucontext_t& context) noexcept {
  std::uint32_t instruction = 0;
  return read_instruction(context.uc_mcontext.pc, instruction) && is_call(instruction);
}

namespace {

// The processor has no single step for user code, so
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
  registers.vector = vector_registers(context);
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

}  // namespace faults_internal
