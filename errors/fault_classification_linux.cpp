// Naming a fault: the signal table's fault code, refined by the faulting
// context, and the stack overflow told from other page faults.
#include <pthread.h>
#include <unistd.h>

#include <cstdint>

#include "errors/fault_handler.h"
#include "errors/internal/fault_classification.h"
#include "errors/internal/fault_context.h"
#include "errors/internal/fault_signals.h"

namespace errors_internal {
namespace {

// The kernel keeps this gap below a growing stack free of other mappings.
constexpr std::uintptr_t kStackGuardGapPages = 256;

// The top of the installing thread's stack and the lowest address its growth
// may reach, from the stack size limit and the guard gap, at installation.
struct stack_growth_region {
  std::uintptr_t top = 0, floor = 0;
};

constinit stack_growth_region growth_region;

bool is_in_stack_growth_region(const void* address) noexcept {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  return a >= growth_region.floor && a < growth_region.top;
}

}  // namespace

void find_stack_growth_region() {
  pthread_attr_t attributes;
  if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return;
  void* low = nullptr;
  std::size_t size = 0;
  if (::pthread_attr_getstack(&attributes, &low, &size) == 0) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto bottom = reinterpret_cast<std::uintptr_t>(low);
    const std::uintptr_t gap = kStackGuardGapPages * page;
    growth_region.top = bottom + size;
    growth_region.floor = bottom > gap ? bottom - gap : 0;
  }
  ::pthread_attr_destroy(&attributes);
}

// A page fault in the stack's growth region is a stack overflow, whatever the
// frame's size: where every page of a new frame is probed, the overflow is
// always reported as such, and a large frame that jumped past the guard page
// must give the same row.
errors::fault_error error_in_context(int signo, const siginfo_t& info,
                                     const ucontext_t& context) noexcept {
  const errors::fault_code code =
      refine_fault_code(fault_code_of(signo, info.si_code, faulting_pc(context)), context);
  const bool page_fault = signo == SIGSEGV && info.si_code != SI_KERNEL;
  if (code == errors::fault_code::access_violation && page_fault &&
      is_in_stack_growth_region(info.si_addr)) {
    return errors::error_for_fault(errors::fault_code::stack_overflow);
  }
  return errors::error_for_fault(code, info.si_addr);
}

}  // namespace errors_internal
