// Naming a fault: the signal table's fault code, refined by the faulting
// context, and the stack overflow told from other page faults.
#include "faults/linux/classification.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "faults/fault_handler.h"
#include "faults/linux/context.h"
#include "faults/linux/signal_table.h"

namespace faults_internal {
namespace {

// The kernel keeps this gap below a growing stack free of other mappings.
constexpr std::uintptr_t stack_guard_gap = 256 * 4096;

// How far below the stack pointer a frame's stores reach ahead of it: a
// push, the red zone below it, a frame's pre-decrementing store pair.
constexpr std::uintptr_t reach_below_stack_pointer = 64 * 1024;

constinit stack_limits installed_limits;

// The lowest address a stack of `limit` bytes from `top` may reach, with the
// guard gap below it; 0 for no limit.
std::uintptr_t floor_for(std::uintptr_t top, rlim_t limit) noexcept {
  if (limit == RLIM_INFINITY || limit + stack_guard_gap >= top) return 0;
  return top - static_cast<std::uintptr_t>(limit) - stack_guard_gap;
}

// The limits of the faulting thread's stack. Another thread than the
// process's first has a stack as large as its creator made it, whatever the
// size limit, with a guard right below it: its reach has no floor. Told at
// the fault, so that the start-up makes no call for it.
stack_limits limits_at_fault() noexcept {
  stack_limits limits = installed_limits;
  if (::getpid() != static_cast<pid_t>(::syscall(SYS_gettid))) limits.floor = 0;
  return limits;
}

bool is_page_fault(int signo, const siginfo_t& info) noexcept {
  return signo == SIGSEGV && (info.si_code == SEGV_MAPERR || info.si_code == SEGV_ACCERR);
}

}  // namespace

void find_stack_limits() {
  const auto top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  rlimit limit{};
  const bool known = ::getrlimit(RLIMIT_STACK, &limit) == 0;
  installed_limits = {top, known ? floor_for(top, limit.rlim_cur) : 0};
}

const stack_limits& installing_stack_limits() noexcept {
  return installed_limits;
}

bool is_stack_overflow(std::uintptr_t address, std::uintptr_t sp,
                       const stack_limits& limits) noexcept {
  const std::uintptr_t reach = sp > reach_below_stack_pointer ? sp - reach_below_stack_pointer : 0;
  return address >= reach && address >= limits.floor && address < limits.top;
}

errors::fault_code fault_code_in_context(int signo, const siginfo_t& info,
                                         const ucontext_t& context) noexcept {
  const errors::fault_code code =
      refine_fault_code(fault_code_of(signo, info.si_code, faulting_pc(context)), context);
  if (code == errors::fault_code::access_violation && is_page_fault(signo, info) &&
      !is_instruction_fetch(info, context) &&
      is_stack_overflow(reinterpret_cast<std::uintptr_t>(info.si_addr), faulting_sp(context),
                        limits_at_fault())) {
    return errors::fault_code::stack_overflow;
  }
  return code;
}

}  // namespace faults_internal
