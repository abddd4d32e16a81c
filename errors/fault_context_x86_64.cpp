// The processor part of the Linux fault handler on x86-64: the registers of
// the faulting context, the instructions at the fault, the x87 and SSE state.
#include <signal.h>
#include <sys/ucontext.h>

#include <cstdint>

#include "errors/fault_handler.h"
#include "errors/internal/fault_context.h"
#include "errors/internal/fault_decoding_x86_64.h"
#include "errors/internal/fault_memory.h"

namespace errors_internal {

using errors::fault_code;

namespace {

std::uintptr_t register_of(const ucontext_t& context, int slot) noexcept {
  return static_cast<std::uintptr_t>(context.uc_mcontext.gregs[slot]);
}

// The x87 status word's stack fault flag, set with its invalid-operation flag
// when the register stack overflowed or underflowed; the control word's mask
// of that exception.
constexpr std::uint16_t kX87StackFault = 0x40;
constexpr std::uint16_t kX87InvalidOperation = 0x01;

// Whether the x87 unit raised the fault for its register stack: both flags
// set while the invalid operation is unmasked there (an SSE fault leaves the
// x87 state as it was).
bool is_x87_stack_fault(const ucontext_t& context) noexcept {
  const auto* state = context.uc_mcontext.fpregs;
  if (state == nullptr) return false;
  constexpr std::uint16_t both = kX87StackFault | kX87InvalidOperation;
  return (state->swd & both) == both && (state->cwd & kX87InvalidOperation) == 0;
}

}  // namespace

const void* faulting_pc(const ucontext_t& context) noexcept {
  return reinterpret_cast<const void*>(register_of(context, REG_RIP));
}

std::uintptr_t faulting_sp(const ucontext_t& context) noexcept {
  return register_of(context, REG_RSP);
}

bool is_privileged_instruction_at(const void* pc) noexcept {
  unsigned char code[kMaxInstructionLength];
  // The processor has just read these bytes; reading them without faulting
  // still guards against a pc at the end of a mapping.
  return is_privileged_instruction(code, read_without_faulting(code, pc, sizeof code));
}

fault_code refine_fault_code(fault_code code, const ucontext_t& context) noexcept {
  if (code == fault_code::int_divide_by_zero) {
    unsigned char bytes[kMaxInstructionLength];
    const std::size_t n = read_without_faulting(bytes, faulting_pc(context), sizeof bytes);
    return divide_error_code(bytes, n, context.uc_mcontext.gregs);
  }
  if (code == fault_code::flt_invalid_operation && is_x87_stack_fault(context)) {
    return fault_code::flt_stack_check;
  }
  return code;
}

// - a call through a bad pointer (null, say) faults at its target, with the
//   return address on top of the stack: the context becomes the call
//   instruction itself, in the caller, with the return address popped;
// - a trap (a breakpoint, a single step) reports the instruction after the
//   trapping one, which is outside the function when the trap was its last:
//   the context becomes the trapping instruction.
void place_for_unwinding(int signo, const siginfo_t& info, ucontext_t& context) noexcept {
  greg_t* registers = context.uc_mcontext.gregs;
  if (signo == SIGTRAP && (info.si_code == SI_KERNEL || info.si_code == TRAP_TRACE)) {
    registers[REG_RIP] -= 1;
    return;
  }
  if (signo != SIGSEGV || info.si_addr != faulting_pc(context)) return;
  std::uintptr_t return_address = 0;
  const auto* top = reinterpret_cast<const void*>(register_of(context, REG_RSP));
  if (read_without_faulting(&return_address, top, sizeof return_address) != sizeof return_address) {
    return;
  }
  // The longest indirect call: REX, FF, ModRM, SIB, 32-bit displacement.
  unsigned char before[8];
  const auto* from = reinterpret_cast<const void*>(return_address - sizeof before);
  if (read_without_faulting(before, from, sizeof before) != sizeof before ||
      !ends_with_call(before, sizeof before, faulting_pc(context))) {
    return;
  }
  registers[REG_RIP] = static_cast<greg_t>(return_address - 1);
  registers[REG_RSP] += static_cast<greg_t>(sizeof return_address);
}

// The stack pointer steps over the red zone around the push.
void clear_alignment_check() noexcept {
  asm volatile(
      "leaq -128(%%rsp), %%rsp\n\t"
      "pushfq\n\t"
      "andq $~0x40000, (%%rsp)\n\t"
      "popfq\n\t"
      "leaq 128(%%rsp), %%rsp" ::
          : "memory", "cc");
}

// The kernel starts the handler with a fresh floating-point state. The x87
// register stack is emptied (the abandoned code may have filled it; the
// calling convention wants it empty) and the six SSE exception flags cleared.
void restore_floating_point_control(const ucontext_t& context) noexcept {
  const auto* state = context.uc_mcontext.fpregs;
  if (state == nullptr) return;
  const std::uint16_t control = state->cwd;
  const std::uint32_t mxcsr = state->mxcsr & ~std::uint32_t{0x3F};  // the six flags
  asm volatile("fninit\n\tfldcw %0\n\tldmxcsr %1" : : "m"(control), "m"(mxcsr));
}

// The C library's default environment sets the x87 control word and MXCSR
// whole.
void reset_floating_point_control() noexcept {}

}  // namespace errors_internal
