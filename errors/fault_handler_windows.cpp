// The fault handler on Windows: faults arrive as structured exceptions, whose
// codes are the fault table's own, and the handler raises the mapped error
// from the faulting code.
//
// The handler is the process's unhandled-exception filter, scoped to the
// thread that installed it. It sees a fault only when no frame of the
// faulting thread took it: the C++ frames do not take faults, and system code
// that probes memory under its own handlers keeps its faults to itself (a
// vectored handler would see those too, so none is used).
//
// Throwing straight out of the filter does not work: the unwinder would start
// from the dispatcher's frames, not from the faulting instruction. Instead the
// filter rewrites the faulting context as if the faulting instruction had
// called fault_trampoline, and resumes it there; fault_trampoline raises the
// error, which then leaves the faulting function at the faulting instruction
// like any raise, so its catch clauses take it and the destructors in between
// run. Code built with -fnon-call-exceptions has exception-table entries for
// the instructions that may trap.
#include <windows.h>

#include <cstdint>

#include "errors/errors.h"
#include "errors/fault_handler.h"
#include "errors/internal/fault_platform.h"

// The trampoline that resumes the faulting thread: it is entered with the
// stack pointer where the faulting code left it and, above it, the return
// address that points just past the faulting instruction. It aligns the stack
// for the call (a leaf function may fault with the stack pointer 8 bytes off)
// and calls raise_pending_fault. Its unwind information restores the stack
// pointer from the frame register, so the unwinder steps from it into the
// faulting function at the faulting instruction.
extern "C" void tm_fault_trampoline();
extern "C" [[noreturn]] void tm_raise_pending_fault();

asm(R"(
  .text
  .p2align 4
  .globl tm_fault_trampoline
  .def tm_fault_trampoline; .scl 2; .type 32; .endef
  .seh_proc tm_fault_trampoline
tm_fault_trampoline:
  pushq %rbp
  .seh_pushreg %rbp
  movq %rsp, %rbp
  .seh_setframe %rbp, 0
  .seh_endprologue
  andq $-16, %rsp
  subq $32, %rsp
  call tm_raise_pending_fault
  int3
  .seh_endproc
)");

namespace errors_internal {
namespace {

using errors::fault_code;

// The thread whose faults the handler takes: the one that installed it.
constinit DWORD handled_thread = 0;

// The filter the install replaced, put back by the removal.
constinit LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;

// The error of the fault being raised, handed from the filter to the
// trampoline on the same thread.
constinit errors::fault_error pending_fault{nullptr, nullptr};

// Room kept on the stack for the handler and the raise after a stack
// overflow.
constexpr ULONG kStackGuarantee = 64 * 1024;

// The SSE unit's default control: every exception masked, round to nearest.
constexpr unsigned int kDefaultMxcsr = 0x1F80;

constexpr DWORD kTrapFlag = 0x100;
constexpr DWORD kAlignmentCheckFlag = 0x40000;
constexpr DWORD kSseExceptionFlags = 0x3F;
// The x87 status word's exception flags, stack fault and error summary.
constexpr WORD kX87ExceptionFlags = 0xFF;

// A system status of severity warning or error: what the processor and the
// system raise for a fault. Software exceptions (a C++ throw among them)
// carry the customer bit and are no faults.
bool is_fault(DWORD code) {
  constexpr DWORD kCustomerBit = 0x20000000;
  constexpr DWORD kSeverityAtLeastWarning = 0x80000000;
  return (code & kCustomerBit) == 0 && (code & kSeverityAtLeastWarning) != 0;
}

// The address of the data that an access violation tried to reach: the
// record's second information word.
const void* faulting_data_address(const EXCEPTION_RECORD& record) {
  if (record.NumberParameters < 2) return nullptr;
  return reinterpret_cast<const void*>(record.ExceptionInformation[1]);
}

// Resumes the faulting thread in tm_fault_trampoline as if the faulting
// instruction had called it. The trap and alignment-check flags and the
// floating-point exception flags are cleared, so that neither the trampoline
// nor the unwinder traps again; the floating-point control settings (masks,
// rounding, precision) stay the faulting code's.
void redirect_to_trampoline(CONTEXT& context) {
  context.EFlags &= ~(kTrapFlag | kAlignmentCheckFlag);
  context.MxCsr &= ~kSseExceptionFlags;
  context.FltSave.MxCsr &= ~kSseExceptionFlags;
  context.FltSave.StatusWord &= static_cast<WORD>(~kX87ExceptionFlags);
  context.Rsp -= sizeof(DWORD64);
  *reinterpret_cast<DWORD64*>(context.Rsp) = context.Rip + 1;
  context.Rip = reinterpret_cast<DWORD64>(&tm_fault_trampoline);
}

// The unhandled-exception filter. A fault of the handled thread is named by
// its code (the access violation rule for an access violation) and resumed in
// the trampoline; anything else goes on to the system's default handling.
LONG WINAPI SEH_error_handler(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if (::GetCurrentThreadId() != handled_thread || !is_fault(record.ExceptionCode)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  pending_fault = errors::error_for_fault(static_cast<fault_code>(record.ExceptionCode),
                                          faulting_data_address(record));
  redirect_to_trampoline(*pointers->ContextRecord);
  return EXCEPTION_CONTINUE_EXECUTION;
}

// main resets the floating-point environment with fesetenv(FE_DFL_ENV) right
// before it installs the handler; this platform's fesetenv resets the x87
// unit alone, and the SSE unit, which does double arithmetic here, is reset
// here.
void reset_sse_unit() {
  unsigned int mxcsr = kDefaultMxcsr;
  asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

bool is_readable_protection(DWORD protect) {
  constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return (protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0 && (protect & kReadable) != 0;
}

}  // namespace

void install_platform_fault_handler() {
  reset_sse_unit();
  handled_thread = ::GetCurrentThreadId();
  ULONG guarantee = kStackGuarantee;
  ::SetThreadStackGuarantee(&guarantee);
  previous_filter = ::SetUnhandledExceptionFilter(&SEH_error_handler);
}

void remove_platform_fault_handler() {
  ::SetUnhandledExceptionFilter(previous_filter);
  handled_thread = 0;
}

}  // namespace errors_internal

extern "C" void tm_raise_pending_fault() {
  const errors::fault_error error = errors_internal::pending_fault;
  errors::raise_from_signal_handler(*error.kind, error.message);
}

namespace errors {

// Asks the memory manager about the page instead of touching it.
bool address_is_readable(const void* address) noexcept {
  MEMORY_BASIC_INFORMATION info;
  if (::VirtualQuery(address, &info, sizeof info) == 0) return false;
  return info.State == MEM_COMMIT && errors_internal::is_readable_protection(info.Protect);
}

}  // namespace errors
