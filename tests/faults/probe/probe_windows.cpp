// The fault probe of the Windows build: starts as testmarlow's main does,
// provokes the faults its arguments name, and leaves the errors to a handler
// or to the unhandled-error path.
//
//   fault_probe unhandled|in_noexcept|recover FAULT...   see modes.h
//   fault_probe other_thread FAULT   writes "partial" and provokes FAULT on a
//                                    thread of its own
//   fault_probe x87_after FAULT      catches FAULT, then writes the product
//                                    of two long doubles, which the x87 unit
//                                    computes
//   fault_probe guard_after FAULT    uses the stack up as an overflow does,
//                                    catches FAULT, then writes whether the
//                                    stack has a guard page where one goes
//                                    back after a stack overflow
//   fault_probe fault_at_exit FAULT  writes "partial", raises data_error and
//                                    provokes FAULT in an exit handler while
//                                    the unhandled-error path exits
#include <windows.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "errors/errors.h"
#include "faults/windows/memory.h"
#include "tests/faults/fault_cases_windows.h"
#include "tests/faults/probe/faults.h"
#include "tests/faults/probe/modes.h"
#include "tests/faults/stack_windows.h"

// Functions written out in assembly, with their unwind information, so that
// their instructions and frames are exactly as described.
asm(R"(
  .text
  # hlt, then int3, as the last byte of a function with a frame; the code
  # right after each is a function with unwind information of its own.
  .globl tm_probe_hlt_at_end
  .def tm_probe_hlt_at_end; .scl 2; .type 32; .endef
  .seh_proc tm_probe_hlt_at_end
tm_probe_hlt_at_end:
  pushq %rbp
  .seh_pushreg %rbp
  subq $32, %rsp
  .seh_stackalloc 32
  .seh_endprologue
  hlt
  .seh_endproc

  .globl tm_probe_int3_at_end
  .def tm_probe_int3_at_end; .scl 2; .type 32; .endef
  .seh_proc tm_probe_int3_at_end
tm_probe_int3_at_end:
  pushq %rbp
  .seh_pushreg %rbp
  subq $32, %rsp
  .seh_stackalloc 32
  .seh_endprologue
  int3
  .seh_endproc

  # A function whose first instruction is a one-byte push.
  .def tm_probe_push_first; .scl 3; .type 32; .endef
  .seh_proc tm_probe_push_first
tm_probe_push_first:
  pushq %rbx
  .seh_pushreg %rbx
  .seh_endprologue
  popq %rbx
  ret
  .seh_endproc

  # Sets the trap flag and calls tm_probe_push_first: the trap comes after
  # the call, at the push, before it runs.
  .globl tm_probe_step_into_call
  .def tm_probe_step_into_call; .scl 2; .type 32; .endef
  .seh_proc tm_probe_step_into_call
tm_probe_step_into_call:
  pushq %rbp
  .seh_pushreg %rbp
  movq %rsp, %rbp
  .seh_setframe %rbp, 0
  .seh_endprologue
  subq $32, %rsp
  pushfq
  orq $0x100, (%rsp)
  popfq
  call tm_probe_push_first
  movq %rbp, %rsp
  popq %rbp
  ret
  .seh_endproc

  # Calls the function in rcx from a frame whose exception handler is
  # tm_probe_faulting_handler.
  .globl tm_probe_call_under_faulting_handler
  .def tm_probe_call_under_faulting_handler; .scl 2; .type 32; .endef
  .seh_proc tm_probe_call_under_faulting_handler
tm_probe_call_under_faulting_handler:
  .seh_handler tm_probe_faulting_handler, @except
  pushq %rbp
  .seh_pushreg %rbp
  movq %rsp, %rbp
  .seh_setframe %rbp, 0
  .seh_endprologue
  subq $32, %rsp
  call *%rcx
  nop
  movq %rbp, %rsp
  popq %rbp
  ret
  .seh_endproc

  # Recursion without end in which every new page of the stack is first
  # touched by a one-byte push, the prologue's second: each frame is a page,
  # entered with the return address 8 bytes into a page. The stack is moved
  # there a push at a time, so that no page is skipped.
  .globl tm_probe_overflow_at_push
  .def tm_probe_overflow_at_push; .scl 2; .type 32; .endef
  .seh_proc tm_probe_overflow_at_push
tm_probe_overflow_at_push:
  pushq %rbp
  .seh_pushreg %rbp
  movq %rsp, %rbp
  .seh_setframe %rbp, 0
  .seh_endprologue
  andq $-16, %rsp
1:
  pushq $0
  pushq $0
  movq %rsp, %rax
  andq $4095, %rax
  cmpq $16, %rax
  jne 1b
  call tm_probe_push_recursion
  movq %rbp, %rsp
  popq %rbp
  ret
  .seh_endproc

  .def tm_probe_push_recursion; .scl 3; .type 32; .endef
  .seh_proc tm_probe_push_recursion
tm_probe_push_recursion:
  pushq %rbx
  .seh_pushreg %rbx
  pushq %rsi
  .seh_pushreg %rsi
  subq $4072, %rsp
  .seh_stackalloc 4072
  .seh_endprologue
  call tm_probe_push_recursion
  nop
  addq $4072, %rsp
  popq %rsi
  popq %rbx
  ret
  .seh_endproc
)");

extern "C" void tm_probe_hlt_at_end();
extern "C" void tm_probe_int3_at_end();
extern "C" void tm_probe_step_into_call();
extern "C" void tm_probe_call_under_faulting_handler(void (*function)());

// A frame's exception handler that faults when a software exception (a C++
// throw among them) passes its frame, and lets faults pass.
extern "C" EXCEPTION_DISPOSITION tm_probe_faulting_handler(EXCEPTION_RECORD* record, void*,
                                                           CONTEXT*, void*) {
  constexpr DWORD customer_bit = 0x20000000;
  if ((record->ExceptionCode & customer_bit) != 0) fault_probe::write_at(0);
  return ExceptionContinueSearch;
}
extern "C" void tm_probe_overflow_at_push();

namespace {

using namespace fault_probe;

// Two pages, the first inaccessible and the second readable, for writes
// whose address lies 4096 bytes below readable memory.
std::uintptr_t unreadable_page_below_readable() {
  static const std::uintptr_t base = [] {
    constexpr SIZE_T page_size = 4096;
    void* p = ::VirtualAlloc(nullptr, 2 * page_size, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    DWORD old;
    ::VirtualProtect(static_cast<char*>(p) + page_size, page_size, PAGE_READONLY, &old);
    return reinterpret_cast<std::uintptr_t>(p);
  }();
  return base;
}

// A null write under a frame whose exception handler faults while the
// write's error is raised through it.
void fault_during_raise() {
  tm_probe_call_under_faulting_handler([] { write_at(0); });
}

// A stack overflow's record raised by hand: under Wine, which runs no
// handler for a real one, the way to what the handler does with one.
void raise_stack_overflow_record() {
  ::RaiseException(EXCEPTION_STACK_OVERFLOW, 0, 0, nullptr);
}

// An integer divide by zero raised as a record that may not be resumed.
void noncontinuable_fault() {
  ::RaiseException(EXCEPTION_INT_DIVIDE_BY_ZERO, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

#define PROBE_FAULT(name, provoke, report, under_wine) {#name, [] { provoke; }},
constexpr fault all_faults[] = {
    FAULT_CASES(PROBE_FAULT)
    // Faults that no handler can take: they end the run on their own paths.
    {"fault_during_raise", fault_during_raise},
    {"noncontinuable", noncontinuable_fault},
};
#undef PROBE_FAULT

void catch_error_of(const fault& f) {
  try {
    f.provoke();
  } catch (const errors::error&) {
  }
}

void write_long_double_product() {
  volatile long double a = 1.5L, b = 4.0L;
  std::printf("%g\n", static_cast<double>(a * b));
}

// Writes whether the stack, used up by hand beforehand, has a guard page
// where one goes back after a stack overflow.
void write_guard_page_state(std::uintptr_t stack_base) {
  const MEMORY_BASIC_INFORMATION page =
      test_support::region_at(stack_base + 4096 + faults_internal::stack_guarantee);
  std::puts((page.Protect & PAGE_GUARD) != 0 ? "guard page" : "no guard page");
}

// The fault that the exit handler provokes.
void (*fault_at_exit)() = nullptr;

void run(int argc, char** argv) {
  if (run_shared_mode(all_faults, argc, argv)) return;
  if (std::strcmp(argv[1], "other_thread") == 0) {
    std::fputs("partial", stdout);
    std::thread(fault_named(all_faults, argv[2]).provoke).join();
    std::fputs(" faulted nowhere", stdout);
  } else if (std::strcmp(argv[1], "x87_after") == 0) {
    catch_error_of(fault_named(all_faults, argv[2]));
    write_long_double_product();
  } else if (std::strcmp(argv[1], "guard_after") == 0) {
    const std::uintptr_t stack_base = test_support::use_up_stack_guard();
    catch_error_of(fault_named(all_faults, argv[2]));
    write_guard_page_state(stack_base);
  } else if (std::strcmp(argv[1], "fault_at_exit") == 0) {
    fault_at_exit = fault_named(all_faults, argv[2]).provoke;
    std::atexit([] { fault_at_exit(); });
    std::fputs("partial", stdout);
    errors::raise_exception(errors::data_error, "bad");
  }
}

}  // namespace

int main(int argc, char** argv) {
  return run_probe(argc, argv, run);
}
