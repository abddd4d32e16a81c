// The fault handler on Windows: faults arrive as structured exceptions, whose
// codes are the fault table's own, and the handler raises the mapped error
// from the faulting code.
//
// The handler is the process's unhandled-exception filter, scoped to the
// thread that installed it. It sees a fault only when no frame of the
// faulting thread took it: the C++ frames do not take faults, and system code
// that probes memory under its own handlers keeps its faults to itself. The C
// runtime's start-up code has such a frame too: it resumes an integer
// overflow and an x87 stack fault where they happened, so that they fault
// again for ever. Those two codes, and any fault while an error is raised, the
// handler takes first, as a vectored handler.
//
// Throwing straight out of the filter does not work: the unwinder would start
// from the dispatcher's frames, not from the faulting instruction. Instead the
// filter rewrites the faulting context as if the faulting instruction had
// called fault_trampoline, and resumes it there; fault_trampoline raises the
// error, which then leaves the faulting function at the faulting instruction
// like any raise, so its catch clauses take it and the destructors in between
// run. Code built with -fnon-call-exceptions has exception-table entries for
// the instructions that may trap.
//
// Re-entry: a fault while the error is being raised (from the filter until
// the raise leaves the trampoline for a handler), or while the unhandled-error
// path reports, ends the process at once with status 1 through end_at_once,
// with the report of the error being raised or reported.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "errors/errors.h"
#include "errors/report.h"
#include "faults/fault_handler.h"
#include "faults/internal/platform.h"
#include "faults/internal/raise.h"
#include "faults/windows/context.h"
#include "faults/windows/memory.h"
#include "faults/x86_64/decoding.h"

// The trampoline that resumes the faulting thread: it is entered with the
// stack pointer where the faulting code left it and, above it, a return
// address into the faulting function (see call_trampoline_from_fault). It
// aligns the stack for the call (a leaf function may fault with the stack
// pointer 8 bytes off) and calls raise_pending_fault. Its unwind information
// restores the stack pointer from the frame register, so the unwinder steps
// from it into the faulting function; its unwind handler sees the unwinding
// that leaves it for a handler, which ends the raise.
extern "C" void tm_fault_trampoline();
extern "C" [[noreturn]] void tm_raise_pending_fault();
extern "C" EXCEPTION_DISPOSITION tm_fault_trampoline_handler(EXCEPTION_RECORD* record, void* frame,
                                                             CONTEXT* context, void* dispatch);

asm(R"(
  .text
  .p2align 4
  .globl tm_fault_trampoline
  .def tm_fault_trampoline; .scl 2; .type 32; .endef
  .seh_proc tm_fault_trampoline
tm_fault_trampoline:
  .seh_handler tm_fault_trampoline_handler, @unwind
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

namespace faults_internal {
namespace {

using errors::fault_code;

// The thread whose faults the handler takes: the one that installed it.
constinit DWORD handled_thread = 0;

// The filter the install replaced, put back by the removal, and the vectored
// handler the install added.
constinit LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
constinit void* vectored_handler = nullptr;

// The fault being raised: its error, handed from the filter to the
// trampoline on the same thread, and whether it is a stack overflow. Whether
// its raise is still on its way from the faulting code to a handler is
// raise_under_way().
struct fault_in_flight {
  errors::fault_error error{nullptr, nullptr};
  bool stack_overflow = false;
};
constinit fault_in_flight pending;

// The SSE unit's default control: every exception masked, round to nearest.
constexpr unsigned int default_mxcsr = 0x1F80;

constexpr DWORD trap_flag = 0x100;
constexpr DWORD alignment_check_flag = 0x40000;
constexpr DWORD sse_exception_flags = 0x3F;

// A system status of severity warning or error: what the processor and the
// system raise for a fault. Software exceptions (a C++ throw among them)
// carry the customer bit and are no faults.
bool is_fault(DWORD code) {
  constexpr DWORD customer_bit = 0x20000000;
  constexpr DWORD severity_at_least_warning = 0x80000000;
  return (code & customer_bit) == 0 && (code & severity_at_least_warning) != 0;
}

// The address of the data that an access violation tried to reach: the
// record's second information word.
const void* faulting_data_address(const EXCEPTION_RECORD& record) {
  if (record.NumberParameters < 2) return nullptr;
  return reinterpret_cast<const void*>(record.ExceptionInformation[1]);
}

// The record's fault code; for a divide error, the one the divisor gives
// (other implementations of this interface, Wine, report both as a divide by
// zero).
fault_code fault_code_of(const EXCEPTION_RECORD& record, const CONTEXT& context) {
  const auto code = static_cast<fault_code>(record.ExceptionCode);
  if (code != fault_code::int_divide_by_zero && code != fault_code::int_overflow) return code;
  unsigned char instruction[max_instruction_length];
  const std::size_t length = read_without_faulting(
      instruction, reinterpret_cast<const void*>(context.Rip), sizeof instruction);
  return divide_error_code(instruction, length, registers_of(context), code);
}

// The function that holds `pc`, from the unwind information; a null entry
// for code that has none (a leaf function).
struct function_at {
  PRUNTIME_FUNCTION entry;
  DWORD64 image_base;
};

function_at function_holding(DWORD64 pc) {
  function_at f{nullptr, 0};
  f.entry = ::RtlLookupFunctionEntry(pc, &f.image_base, nullptr);
  return f;
}

// Whether `pc` lies in the prologue of `f`, where the frame is still being
// built: before the end that the unwind information records for it.
bool is_in_prologue(const function_at& f, DWORD64 pc) {
  if (f.entry == nullptr) return false;
  const auto* info = reinterpret_cast<const unsigned char*>(f.image_base + f.entry->UnwindData);
  const unsigned int flags = info[0] >> 3;
  const unsigned int prologue_size = info[1];
  return (flags & UNW_FLAG_CHAININFO) == 0 &&
         pc - (f.image_base + f.entry->BeginAddress) < prologue_size;
}

// Makes the context look as if the faulting code had called the trampoline,
// with a return address that the unwinder reads as the faulting instruction.
// The unwinder finds a frame's function and how much of its prologue has run
// by the return address itself, and the exception tables by the byte before
// it. So:
// - in the body, the return address is one byte past the faulting
//   instruction's first byte: within the instruction, and the byte before it
//   is the instruction;
// - where that byte lies past the function's end (a one-byte instruction at
//   its end, as int3 or hlt), the return address is the instruction itself;
// - in a prologue, which no exception-table entry covers and which one byte
//   more would show as run further than it has (a one-byte push), the partial
//   frame is left as the unwinder leaves it (its objects do not exist yet),
//   and the trampoline is called from the caller's call instead.
void call_trampoline_from_fault(CONTEXT& context) {
  const DWORD64 pc = context.Rip;
  const function_at f = function_holding(pc);
  DWORD64 return_address = pc + 1;
  if (is_in_prologue(f, pc)) {
    void* handler_data = nullptr;
    DWORD64 establisher_frame = 0;
    ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, f.image_base, pc, f.entry, &context, &handler_data,
                       &establisher_frame, nullptr);
    return_address = context.Rip;
  } else if (function_holding(pc + 1).entry != f.entry) {
    return_address = pc;
  }
  context.Rsp -= sizeof(DWORD64);
  *reinterpret_cast<DWORD64*>(context.Rsp) = return_address;
  context.Rip = reinterpret_cast<DWORD64>(&tm_fault_trampoline);
}

// Leaves the faulting code's floating-point control settings (masks,
// rounding, precision) as they are and resets the rest, as the x87 unit's
// initialisation does: no exception flag set, so that nothing traps again,
// and the x87 register stack empty, as the calling convention wants it
// wherever the error lands, whatever the abandoned code left on it.
void reset_floating_point_state(CONTEXT& context) {
  XMM_SAVE_AREA32& x87 = context.FltSave;
  x87.StatusWord = 0;
  x87.TagWord = 0;  // every register empty
  x87.ErrorOpcode = 0;
  x87.ErrorOffset = 0;
  x87.ErrorSelector = 0;
  x87.DataOffset = 0;
  x87.DataSelector = 0;
  x87.MxCsr &= ~sse_exception_flags;
  context.MxCsr &= ~sse_exception_flags;
}

// Takes a fault of the handled thread: names it, and resumes the faulting
// thread in the trampoline, with the trap and alignment-check flags and the
// floating-point state reset so that neither the trampoline nor the unwinder
// traps again. A record that the system does not let resume takes the
// unhandled-error path from here. Returns false for what it does not take.
bool take_fault(const EXCEPTION_RECORD& record, CONTEXT& context) {
  if (::GetCurrentThreadId() != handled_thread || !is_fault(record.ExceptionCode)) return false;
  end_if_no_error_can_be_raised(raise_under_way());
  const fault_code code = fault_code_of(record, context);
  const errors::fault_error error = errors::error_for_fault(code, faulting_data_address(record));
  if ((record.ExceptionFlags & EXCEPTION_NONCONTINUABLE) != 0) {
    errors::last_chance_handler(raised_error_of(error));
  }
  pending = {error, code == fault_code::stack_overflow};
  begin_raise(error);
  context.EFlags &= ~(trap_flag | alignment_check_flag);
  reset_floating_point_state(context);
  call_trampoline_from_fault(context);
  return true;
}

// The unhandled-exception filter.
LONG WINAPI SEH_error_handler(EXCEPTION_POINTERS* pointers) {
  return take_fault(*pointers->ExceptionRecord, *pointers->ContextRecord)
             ? EXCEPTION_CONTINUE_EXECUTION
             : EXCEPTION_CONTINUE_SEARCH;
}

// The vectored handler, which comes before every frame: for a fault while an
// error is raised, which would otherwise be dispatched through the frames of
// that raise (a frame handler that faults as the raise passes it would fault
// again as its own fault passes, for ever), and for the two codes that the C
// run-time's frame would resume.
LONG WINAPI first_fault_handler(EXCEPTION_POINTERS* pointers) {
  const auto code = static_cast<fault_code>(pointers->ExceptionRecord->ExceptionCode);
  if (!raise_under_way() && code != fault_code::int_overflow &&
      code != fault_code::flt_stack_check) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  return SEH_error_handler(pointers);
}

// main resets the floating-point environment with fesetenv(FE_DFL_ENV) right
// before it installs the handler; this platform's fesetenv resets the x87
// unit alone, and the SSE unit, which does double arithmetic here, is reset
// here.
void reset_sse_unit() {
  unsigned int mxcsr = default_mxcsr;
  asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

}  // namespace

x86_64_registers registers_of(const CONTEXT& c) noexcept {
  x86_64_registers r;
  const DWORD64 general[16] = {c.Rax, c.Rcx, c.Rdx, c.Rbx, c.Rsp, c.Rbp, c.Rsi, c.Rdi,
                               c.R8,  c.R9,  c.R10, c.R11, c.R12, c.R13, c.R14, c.R15};
  for (int i = 0; i < 16; ++i) r.general[i] = general[i];
  r.rip = c.Rip;
  return r;
}

// Once a handler is done with a stack overflow's error, the guard page goes
// back. (A handler that overflows the stack again before it is done meets no
// guard page.)
void rearm_after_stack_overflow() noexcept {
  restore_stack_guard();
}

void install_platform_fault_handler() {
  reset_sse_unit();
  handled_thread = ::GetCurrentThreadId();
  ULONG guarantee = stack_guarantee;
  ::SetThreadStackGuarantee(&guarantee);
  previous_filter = ::SetUnhandledExceptionFilter(&SEH_error_handler);
  vectored_handler = ::AddVectoredExceptionHandler(1, &first_fault_handler);
}

void remove_platform_fault_handler() {
  if (vectored_handler != nullptr) ::RemoveVectoredExceptionHandler(vectored_handler);
  vectored_handler = nullptr;
  // A filter the program set after the install is its own, and stays.
  const LPTOP_LEVEL_EXCEPTION_FILTER current = ::SetUnhandledExceptionFilter(previous_filter);
  if (current != &SEH_error_handler) ::SetUnhandledExceptionFilter(current);
  handled_thread = 0;
}

}  // namespace faults_internal

extern "C" void tm_raise_pending_fault() {
  const faults_internal::fault_in_flight fault = faults_internal::pending;
  if (fault.stack_overflow) faults_internal::raise_stack_overflow(fault.error, nullptr);
  errors::raise_from_signal_handler(*fault.error.kind, fault.error.message);
}

// The unwinding that leaves the trampoline for a handler ends the raise.
extern "C" EXCEPTION_DISPOSITION tm_fault_trampoline_handler(EXCEPTION_RECORD* record, void*,
                                                             CONTEXT*, void*) {
  if ((record->ExceptionFlags & EXCEPTION_UNWIND) != 0) faults_internal::end_raise();
  return ExceptionContinueSearch;
}
