// The processor part of the Linux fault handler on x86-64: the registers of
// the faulting context, the instructions at the fault, the x87 and SSE state.
#include <asm/prctl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <cstdint>

#include "faults/fault_handler.h"
#include "faults/linux/context.h"
#include "faults/linux/memory.h"
#include "faults/linux/single_step.h"
#include "faults/x86_64/decoding.h"

namespace faults_internal {

using errors::fault_code;

namespace {

std::uintptr_t register_of(const ucontext_t& context, int slot) noexcept {
  return static_cast<std::uintptr_t>(context.uc_mcontext.gregs[slot]);
}

// The x87 status word's stack fault flag, set with its invalid-operation flag
// when the register stack overflowed or underflowed; the control word's mask
// of that exception.
constexpr std::uint16_t x87_stack_fault = 0x40;
constexpr std::uint16_t x87_invalid_operation = 0x01;

// Whether the x87 unit raised the fault for its register stack: both flags
// set while the invalid operation is unmasked there (an SSE fault leaves the
// x87 state as it was).
bool is_x87_stack_fault(const ucontext_t& context) noexcept {
  const auto* state = context.uc_mcontext.fpregs;
  if (state == nullptr) return false;
  constexpr std::uint16_t both = x87_stack_fault | x87_invalid_operation;
  return (state->swd & both) == both && (state->cwd & x87_invalid_operation) == 0;
}

// The exception flags of the x87 status word and of MXCSR (the low six bits
// of each): invalid operation, denormal operand, divide by zero, overflow,
// underflow, precision. MXCSR's masks lie 7 bits above its flags.
constexpr unsigned denormal_operand = 0x02;
constexpr unsigned underflow_flag = 0x10;
constexpr unsigned exception_flags = 0x3F;

// The exceptions raised while unmasked, in either unit: what trapped.
unsigned unmasked_exceptions(const ucontext_t& context) noexcept {
  const auto* state = context.uc_mcontext.fpregs;
  if (state == nullptr) return 0;
  const unsigned x87 = state->swd & ~unsigned{state->cwd} & exception_flags;
  const unsigned sse = state->mxcsr & ~(state->mxcsr >> 7) & exception_flags;
  return x87 | sse;
}

// The kernel reports a denormal operand as an underflow; the saved flags
// tell them apart.
bool is_denormal_operand(const ucontext_t& context) noexcept {
  const unsigned raised = unmasked_exceptions(context);
  return (raised & denormal_operand) != 0 && (raised & underflow_flag) == 0;
}

// The general registers by their number in an instruction.
constexpr int register_slots[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                                    REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                    REG_R12, REG_R13, REG_R14, REG_R15};

// The faulting code's registers for the decoder.
x86_64_registers registers_of(const gregset_t& registers) noexcept {
  x86_64_registers r;
  for (int i = 0; i < 16; ++i)
    r.general[i] = static_cast<std::uint64_t>(registers[register_slots[i]]);
  r.rip = static_cast<std::uint64_t>(registers[REG_RIP]);
  // The faulting thread's segment bases: the handler runs on that thread.
  unsigned long base = 0;
  if (::syscall(SYS_arch_prctl, ARCH_GET_FS, &base) == 0) r.fs_base = base;
  if (::syscall(SYS_arch_prctl, ARCH_GET_GS, &base) == 0) r.gs_base = base;
  r.segment_bases_known = true;
  return r;
}

// The page fault error code's bit for an instruction fetch.
constexpr greg_t page_fault_fetch = 0x10;

// The DWARF numbers of the registers a call preserves.
constexpr int dwarf_rbx = 3;
constexpr int dwarf_rbp = 6;
constexpr int dwarf_r12 = 12;
constexpr int dwarf_r13 = 13;
constexpr int dwarf_r14 = 14;
constexpr int dwarf_r15 = 15;

// The context's slots of the registers a call preserves, in the order of
// preserved_registers.
constexpr int preserved_slots[] = {REG_RBX, REG_RBP, REG_R12, REG_R13, REG_R14, REG_R15};

}  // namespace

// rbx, rbp, r12 to r15, in the order of preserved_slots.
const preserved_register_numbers preserved_registers = {
    {dwarf_rbx, dwarf_rbp, dwarf_r12, dwarf_r13, dwarf_r14, dwarf_r15}, 6};

const void* faulting_pc(const ucontext_t& context) noexcept {
  return reinterpret_cast<const void*>(register_of(context, REG_RIP));
}

std::uintptr_t faulting_sp(const ucontext_t& context) noexcept {
  return register_of(context, REG_RSP);
}

bool is_privileged_instruction_at(const void* pc) noexcept {
  unsigned char code[max_instruction_length];
  // The processor has just read these bytes; reading them without faulting
  // still guards against a pc at the end of a mapping.
  return is_privileged_instruction(code, read_without_faulting(code, pc, sizeof code));
}

fault_code refine_fault_code(fault_code code, const ucontext_t& context) noexcept {
  if (code == fault_code::int_divide_by_zero) {
    unsigned char bytes[max_instruction_length];
    const std::size_t n = read_without_faulting(bytes, faulting_pc(context), sizeof bytes);
    // The kernel reports a divide error for both; one it cannot tell is a
    // zero divisor.
    return divide_error_code(bytes, n, registers_of(context.uc_mcontext.gregs),
                             fault_code::int_divide_by_zero);
  }
  if (code == fault_code::flt_invalid_operation && is_x87_stack_fault(context)) {
    return fault_code::flt_stack_check;
  }
  if (code == fault_code::flt_underflow && is_denormal_operand(context)) {
    return fault_code::flt_denormal_operand;
  }
  return code;
}

// The kernel passes the page fault's error code; a fetch from a page that
// cannot be executed faults at the instruction itself either way.
bool is_instruction_fetch(const siginfo_t& info, const ucontext_t& context) noexcept {
  return (context.uc_mcontext.gregs[REG_ERR] & page_fault_fetch) != 0 ||
         info.si_addr == faulting_pc(context);
}

// - a call through a bad pointer (null, say) faults at its target, with the
//   return address on top of the stack: the context becomes the call
//   instruction itself, in the caller, with the return address popped. So
//   does a direct call to an address where no code is (an absent weak
//   function: 0 in a static build, or through the linkage stub whose slot
//   holds 0);
// - int3 (SI_KERNEL) reports the instruction after it, which is outside the
//   function when the breakpoint was its last: the context becomes the int3.
//   A single step reports the next instruction to run, which is where the
//   code is, whatever the stepped instruction was (a call, a jump): it stays.
void place_for_unwinding(int signo, const siginfo_t& info, ucontext_t& context) noexcept {
  greg_t* registers = context.uc_mcontext.gregs;
  if (signo == SIGTRAP && info.si_code == SI_KERNEL) {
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
      !ends_with_call(before, sizeof before, return_address, faulting_pc(context))) {
    return;
  }
  registers[REG_RIP] = static_cast<greg_t>(return_address - 1);
  registers[REG_RSP] += static_cast<greg_t>(sizeof return_address);
}

void set_faulting_pc(ucontext_t& context, const void* pc) noexcept {
  context.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(reinterpret_cast<std::uintptr_t>(pc));
}

// The unwinder's data registers are rax and rdx.
void enter_landing_pad(ucontext_t& context, const void* pad, const void* exception) noexcept {
  set_faulting_pc(context, pad);
  context.uc_mcontext.gregs[REG_RAX] =
      static_cast<greg_t>(reinterpret_cast<std::uintptr_t>(exception));
  context.uc_mcontext.gregs[REG_RDX] = 0;
}

bool is_call_at_fault(const ucontext_t& context) noexcept {
  return is_call_next(context);
}

bool is_frame_access_at_fault(const ucontext_t& context) noexcept {
  unsigned char code[max_instruction_length];
  const std::size_t n = read_without_faulting(code, faulting_pc(context), sizeof code);
  return is_frame_access(code, n);
}

// A call's return address lies right after it.
void leave_for_call(ucontext_t& context, std::uintptr_t return_address, std::uintptr_t sp,
                    const std::uintptr_t (&preserved)[max_preserved_registers]) noexcept {
  greg_t* registers = context.uc_mcontext.gregs;
  registers[REG_RIP] = static_cast<greg_t>(return_address - 1);
  registers[REG_RSP] = static_cast<greg_t>(sp);
  for (int i = 0; i < preserved_registers.count; ++i)
    registers[preserved_slots[i]] = static_cast<greg_t>(preserved[i]);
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

}  // namespace faults_internal
