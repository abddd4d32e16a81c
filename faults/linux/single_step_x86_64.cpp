// The single step on x86-64, by the processor's trap flag: a trap after each
// instruction, kept out of the stepped code's own data.
#include <signal.h>
#include <sys/ucontext.h>

#include <cstdint>

#include "faults/linux/context.h"
#include "faults/linux/memory.h"
#include "faults/linux/single_step.h"
#include "faults/x86_64/decoding.h"

namespace faults_internal {

namespace {

// The trap flag of RFLAGS: a trap after each instruction.
constexpr std::uint64_t trap_flag = 0x100;

// Whether the instruction stepped last pushed the flags, trap flag and all.
constinit bool flags_just_pushed = false;

// Sets or clears the trap flag in the flags word at `address`, a push's or
// the one a pop is about to take; a word that cannot be read stays as it is.
void set_trap_flag_at(std::uintptr_t address, bool on) noexcept {
  std::uint64_t word = 0;
  const auto* at = reinterpret_cast<const void*>(address);
  if (read_without_faulting(&word, at, sizeof word) != sizeof word) return;
  word = on ? word | trap_flag : word & ~trap_flag;
  *reinterpret_cast<volatile std::uint64_t*>(address) = word;
}

}  // namespace

bool begin_stepping(ucontext_t& context) noexcept {
  flags_just_pushed = false;
  context.uc_mcontext.gregs[REG_EFL] |= static_cast<greg_t>(trap_flag);
  return true;
}

// iretq takes the flags from the third word above the stack pointer.
next_instruction continue_stepping(ucontext_t& context) noexcept {
  const std::uintptr_t sp = faulting_sp(context);
  if (flags_just_pushed) set_trap_flag_at(sp, false);
  unsigned char code[max_instruction_length];
  const std::size_t n = read_without_faulting(code, faulting_pc(context), sizeof code);
  const stepped_instruction next = stepped_instruction_of(code, n);
  flags_just_pushed = next.kind == stepped_kind::flags_push;
  switch (next.kind) {
    case stepped_kind::call:
      return {step_kind::call,
              reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(faulting_pc(context)) +
                                            next.length)};
    case stepped_kind::ret:
      return {step_kind::ret, nullptr};
    case stepped_kind::flags_pop:
      set_trap_flag_at(sp, true);
      break;
    case stepped_kind::interrupt_return:
      set_trap_flag_at(sp + 16, true);
      break;
    default:
      break;
  }
  return {};
}

bool finish_step(const siginfo_t& info, ucontext_t&) noexcept {
  return info.si_code == TRAP_TRACE;
}

void end_stepping(ucontext_t& context) noexcept {
  flags_just_pushed = false;
  context.uc_mcontext.gregs[REG_EFL] &= ~static_cast<greg_t>(trap_flag);
}

bool is_call_next(const ucontext_t& context) noexcept {
  unsigned char code[max_instruction_length];
  const std::size_t n = read_without_faulting(code, faulting_pc(context), sizeof code);
  return is_call_instruction(code, n);
}

}  // namespace faults_internal
