// Naming a fault: the signal table's fault code, refined by the faulting
// context, and the stack overflow told from other page faults.
#include "faults/linux/classification.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "faults/fault_handler.h"
#include "faults/linux/context.h"
#include "faults/linux/signal_table.h"

namespace errors_internal {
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

// The lowest address of the calling thread's stack as the thread was created
// with it (a thread's stack is as large as its creator made it, not as the
// size limit says), with its guard and the reach of a frame's first store
// below it. 0 where it cannot be told.
std::uintptr_t thread_stack_floor() noexcept {
  pthread_attr_t attributes;
  if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  std::size_t guard = 0;
  const bool known = ::pthread_attr_getstack(&attributes, &low, &size) == 0 &&
                     ::pthread_attr_getguardsize(&attributes, &guard) == 0;
  ::pthread_attr_destroy(&attributes);
  const auto base = reinterpret_cast<std::uintptr_t>(low);
  const std::uintptr_t reach = guard + reach_below_stack_pointer;
  return known && base > reach ? base - reach : 0;
}

bool is_main_thread() noexcept {
  return ::getpid() == static_cast<pid_t>(::syscall(SYS_gettid));
}

bool is_page_fault(int signo, const siginfo_t& info) noexcept {
  return signo == SIGSEGV && (info.si_code == SEGV_MAPERR || info.si_code == SEGV_ACCERR);
}

}  // namespace

void find_stack_limits() {
  const auto top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  rlimit limit{};
  const bool known = ::getrlimit(RLIMIT_STACK, &limit) == 0;
  if (!is_main_thread()) {
    installed_limits = {top, thread_stack_floor()};
    return;
  }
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
                        installed_limits)) {
    return errors::fault_code::stack_overflow;
  }
  return code;
}

}  // namespace errors_internal
