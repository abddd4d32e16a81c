// The fault handler on Linux: faults arrive as signals, and the handler
// raises the mapped error from the faulting code.
//
// The handler runs on an alternate signal stack, so that a stack overflow can
// be handled too, for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGTRAP. It names
// the fault with a fault code through signal_table, takes the kind and message
// from the fault table, and raises the error with raise_from_fault. It never
// returns to the faulting code.
//
// Only synchronous faults of the thread that installed the handler become
// errors; see SEH_error_handler for the others and for re-entry. x86-64 only.
#if !defined(__x86_64__)
#error "the Linux fault layer reads x86-64 instructions and registers"
#endif

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string_view>

#include "errors/errors.h"
#include "errors/fault_handler.h"
#include "errors/internal/fault_platform.h"
#include "errors/internal/fault_signals.h"
#include "errors/report.h"

namespace errors_internal {

using errors::fault_code;

// What the kernel delivers on x86-64, and why each row maps where it does:
//
// - SIGFPE FPE_INTDIV: the divide error of div and idiv. The processor raises
//   it for a quotient that does not fit as well (INT64_MIN / -1), and the
//   kernel does not tell the two apart: the handler reads the divisor from the
//   instruction and the registers (divide_error_code) and makes a nonzero one
//   the integer overflow. FPE_INTOVF comes from into, which 64-bit code cannot
//   run.
// - SIGFPE FPE_FLT*: only where code has unmasked a floating-point exception
//   (main masks them all). The kernel reports a denormal operand as
//   FPE_FLTUND, so the denormal-operand row is never reached here, and an x87
//   stack fault as FPE_FLTINV: the x87 status word's stack fault flag makes it
//   the stack check. FPE_FLTRES is the inexact
//   result, which the table does not list. FPE_FLTSUB, a subscript out of
//   range, is what the array-bounds row stands for, though x86 never sends it.
// - SIGSEGV SEGV_MAPERR, SEGV_ACCERR, SEGV_PKUERR: a page fault, with si_addr
//   the data address; the access violation rule applies, except in the
//   stack's growth region (just below the stack's lowest page, or further
//   below for a frame larger than a page built without probing), where the
//   fault is the stack overflow row.
// - SIGSEGV SEGV_BNDERR: a failed bounds check (MPX), the array-bounds row.
// - SIGSEGV SI_KERNEL: a general-protection fault, reported with si_addr 0.
//   User code meets it at a privileged instruction (hlt, cli, in, out, ...),
//   and equally at a non-canonical address or a misaligned SSE operand; the
//   instruction at the fault tells which, see is_privileged_instruction.
// - SIGBUS BUS_ADRALN: a misaligned access while code has set the alignment
//   check flag (si_addr 0). BUS_ADRERR and BUS_OBJERR, an access beyond the
//   end of a mapped file, are the in-page error, which the table does not list.
// - SIGILL ILL_ILLOPN and the other ILL_ILL* codes: an undefined instruction
//   (ud2 comes as ILL_ILLOPN), which the table does not list. ILL_PRVOPC and
//   ILL_PRVREG are the privileged instruction; x86 sends SI_KERNEL SIGSEGV
//   for that instead, see above.
// - SIGTRAP TRAP_TRACE: the single-step trap after an instruction run with the
//   trap flag set. int3 arrives as SI_KERNEL and other breakpoints as
//   TRAP_BRKPT: the breakpoint, which the table does not list.
// - Any signal with si_code <= 0 (SI_USER, SI_TKILL, SI_QUEUE, ...) was sent,
//   not raised by a fault, and keeps its default action whatever its row.
constinit const signal_row signal_table[signal_row_count] = {
    {SIGFPE, FPE_INTDIV, fault_code::int_divide_by_zero, false},
    {SIGFPE, FPE_INTOVF, fault_code::int_overflow, false},
    {SIGFPE, FPE_FLTDIV, fault_code::flt_divide_by_zero, false},
    {SIGFPE, FPE_FLTOVF, fault_code::flt_overflow, false},
    {SIGFPE, FPE_FLTUND, fault_code::flt_underflow, false},
    {SIGFPE, FPE_FLTRES, fault_code::flt_inexact_result, false},
    {SIGFPE, FPE_FLTINV, fault_code::flt_invalid_operation, false},
    {SIGFPE, FPE_FLTSUB, fault_code::array_bounds_exceeded, false},
    {SIGSEGV, SEGV_MAPERR, fault_code::access_violation, false},
    {SIGSEGV, SEGV_ACCERR, fault_code::access_violation, false},
    {SIGSEGV, SEGV_PKUERR, fault_code::access_violation, false},
    {SIGSEGV, SEGV_BNDERR, fault_code::array_bounds_exceeded, false},
    {SIGSEGV, SI_KERNEL, fault_code::access_violation, true},
    {SIGBUS, BUS_ADRALN, fault_code::datatype_misalignment, false},
    {SIGBUS, BUS_ADRERR, fault_code::in_page_error, false},
    {SIGBUS, BUS_OBJERR, fault_code::in_page_error, false},
    {SIGILL, ILL_ILLOPC, fault_code::illegal_instruction, false},
    {SIGILL, ILL_ILLOPN, fault_code::illegal_instruction, false},
    {SIGILL, ILL_ILLADR, fault_code::illegal_instruction, false},
    {SIGILL, ILL_ILLTRP, fault_code::illegal_instruction, false},
    {SIGILL, ILL_PRVOPC, fault_code::priv_instruction, false},
    {SIGILL, ILL_PRVREG, fault_code::priv_instruction, false},
    {SIGTRAP, TRAP_TRACE, fault_code::single_step, false},
    {SIGTRAP, TRAP_BRKPT, fault_code::breakpoint, false},
    {SIGTRAP, SI_KERNEL, fault_code::breakpoint, false},
};

namespace {

// The longest x86-64 instruction.
constexpr std::size_t kMaxInstructionLength = 15;

}  // namespace

ssize_t copy_by_vm_readv(void* to, const void* from, std::size_t length) noexcept {
  iovec local{to, length};
  iovec remote{const_cast<void*>(from), length};
  const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
  if (n < 0 && errno == EFAULT) return 0;
  return n;
}

// A pipe copies what is written into it from the writer's memory, and the
// kernel answers EFAULT instead of faulting when that memory is unreadable. A
// write succeeds or fails whole, so the bytes go in pieces that never cross a
// 4096-byte boundary (no page is smaller), each readable or not as a whole.
// The pipe lives only for the call, so it holds no descriptor otherwise.
ssize_t copy_through_pipe(void* to, const void* from, std::size_t length) noexcept {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  ssize_t copied = 0;
  while (static_cast<std::size_t>(copied) < length) {
    const auto at = reinterpret_cast<std::uintptr_t>(from) + static_cast<std::uintptr_t>(copied);
    const std::size_t piece =
        std::min<std::size_t>(length - static_cast<std::size_t>(copied), 4096 - at % 4096);
    const ssize_t written = ::write(fds[1], reinterpret_cast<const void*>(at), piece);
    if (written <= 0) {
      if (written < 0 && errno != EFAULT) copied = -1;
      break;
    }
    const ssize_t n =
        ::read(fds[0], static_cast<char*>(to) + copied, static_cast<std::size_t>(written));
    if (n != written) {
      copied = -1;
      break;
    }
    copied += n;
  }
  const int saved = errno;
  ::close(fds[0]);
  ::close(fds[1]);
  errno = saved;
  return copied;
}

std::size_t read_without_faulting(void* to, const void* from, std::size_t length) noexcept {
  const int saved = errno;
  ssize_t n = copy_by_vm_readv(to, from, length);
  // ENOSYS without cross-memory attach, EPERM under a sandbox's filter.
  if (n < 0) n = copy_through_pipe(to, from, length);
  errno = saved;
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

bool is_synchronous_fault(const siginfo_t& info) noexcept {
  return info.si_code > 0;
}

fault_code fault_code_of(int signo, int si_code, const void* pc) noexcept {
  for (const signal_row& row : signal_table) {
    if (row.signo != signo || row.si_code != si_code) continue;
    if (row.privileged_if_decoded && pc != nullptr) {
      unsigned char code[kMaxInstructionLength];
      // The processor has just read these bytes; reading them without
      // faulting still guards against a pc at the end of a mapping.
      if (is_privileged_instruction(code, read_without_faulting(code, pc, sizeof code))) {
        return fault_code::priv_instruction;
      }
    }
    return row.code;
  }
  return fault_code::none;
}

errors::fault_error error_for_signal(int signo, int si_code, const void* address,
                                     const void* pc) noexcept {
  return errors::error_for_fault(fault_code_of(signo, si_code, pc), address);
}

namespace {

// The alternate signal stack: room for the handler, the raise and the unwinder
// that carries the error out, sanitizer builds included, above a guard page.
constexpr std::size_t kAlternateStackSize = 256 * 1024;

// The kernel keeps this gap below a growing stack free of other mappings.
constexpr std::uintptr_t kStackGuardGapPages = 256;

// What install_signal_handlers set up and what it replaced.
struct installation {
  pid_t thread = 0;  // the thread whose faults become errors
  // The alternate stack, and the mapping it lies in with its guard page.
  std::uintptr_t alternate_low = 0, alternate_high = 0;
  void* mapping = nullptr;
  std::size_t mapping_size = 0;
  stack_t previous_stack{};
  bool replaced_stack = false;
  // The top of the thread's stack and the lowest address its growth may
  // reach, from the stack size limit and the guard gap, at installation.
  std::uintptr_t stack_top = 0, stack_floor = 0;
  int signals[signal_row_count] = {};
  struct sigaction previous[signal_row_count] = {};
  int signal_count = 0;
};

constinit installation installed;

// The error the handler is raising, for a fault that interrupts the raise.
constinit errors::raised_error error_in_flight;

// Sets up the alternate stack for the installing thread. It lives for the
// rest of the run. On failure the handlers run on the faulting stack, and a
// stack overflow kills the process as it would without them. Not
// async-signal-safe.
void set_up_alternate_stack() {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // At least what the kernel asks for on this processor, when it says.
  const long asked = ::sysconf(_SC_SIGSTKSZ);
  const std::size_t size =
      std::max(kAlternateStackSize, asked > 0 ? static_cast<std::size_t>(asked) : 0);
  void* base = ::mmap(nullptr, page + size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return;
  // An overflow of this stack then faults instead of overwriting memory.
  ::mprotect(base, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(base) + page;
  stack.ss_size = size;
  if (::sigaltstack(&stack, &installed.previous_stack) != 0) {
    ::munmap(base, page + size);
    return;
  }
  installed.replaced_stack = true;
  installed.mapping = base;
  installed.mapping_size = page + size;
  installed.alternate_low = reinterpret_cast<std::uintptr_t>(stack.ss_sp);
  installed.alternate_high = installed.alternate_low + size;
}

// Where the installing thread's stack may grow: from its top down to its size
// limit, and the guard gap below that. Not async-signal-safe.
void find_stack_growth_region() {
  pthread_attr_t attributes;
  if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return;
  void* low = nullptr;
  std::size_t size = 0;
  if (::pthread_attr_getstack(&attributes, &low, &size) == 0) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto bottom = reinterpret_cast<std::uintptr_t>(low);
    const std::uintptr_t gap = kStackGuardGapPages * page;
    installed.stack_top = bottom + size;
    installed.stack_floor = bottom > gap ? bottom - gap : 0;
  }
  ::pthread_attr_destroy(&attributes);
}

bool is_installing_thread() noexcept {
  return static_cast<pid_t>(::syscall(SYS_gettid)) == installed.thread;
}

bool is_on_alternate_stack(const ucontext_t& context) noexcept {
  const auto sp = static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RSP]);
  return sp >= installed.alternate_low && sp < installed.alternate_high;
}

bool is_in_stack_growth_region(const void* address) noexcept {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  return a >= installed.stack_floor && a < installed.stack_top;
}

// The faulting code may have set the alignment check flag (that is how it met
// BUS_ADRALN), and the kernel leaves it set for the handler; the unwinder and
// the C++ runtime make misaligned accesses, so the handler clears it first.
// The stack pointer steps over the red zone around the push. Async-signal-safe.
inline void clear_alignment_check() noexcept {
  asm volatile(
      "leaq -128(%%rsp), %%rsp\n\t"
      "pushfq\n\t"
      "andq $~0x40000, (%%rsp)\n\t"
      "popfq\n\t"
      "leaq 128(%%rsp), %%rsp" ::
          : "memory", "cc");
}

std::uintptr_t register_of(const ucontext_t& context, int slot) noexcept {
  return static_cast<std::uintptr_t>(context.uc_mcontext.gregs[slot]);
}

// The address of the faulting instruction.
const void* faulting_pc(const ucontext_t& context) noexcept {
  return reinterpret_cast<const void*>(register_of(context, REG_RIP));
}

// The x87 status word's stack fault flag, set with its invalid-operation flag
// when the register stack overflowed or underflowed; the control word's mask
// of that exception.
constexpr std::uint16_t kX87StackFault = 0x40;
constexpr std::uint16_t kX87InvalidOperation = 0x01;

// Whether the x87 unit raised the fault for its register stack: both flags
// set while the invalid operation is unmasked there (an SSE fault leaves the
// x87 state as it was). Async-signal-safe.
bool is_x87_stack_fault(const ucontext_t& context) noexcept {
  const auto* state = context.uc_mcontext.fpregs;
  if (state == nullptr) return false;
  constexpr std::uint16_t both = kX87StackFault | kX87InvalidOperation;
  return (state->swd & both) == both && (state->cwd & kX87InvalidOperation) == 0;
}

// The fault code, refined where the kernel's si_code leaves a question the
// faulting context answers. Async-signal-safe.
fault_code fault_code_in_context(int signo, const siginfo_t& info, const ucontext_t& context) {
  const fault_code code = fault_code_of(signo, info.si_code, faulting_pc(context));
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

// The error of a fault. A page fault in the stack's growth region is a stack
// overflow, whatever the frame's size: where every page of a new frame is
// probed, the overflow is always reported as such, and a large frame that
// jumped past the guard page must give the same row. Async-signal-safe.
errors::fault_error error_in_context(int signo, const siginfo_t& info, const ucontext_t& context) {
  const fault_code code = fault_code_in_context(signo, info, context);
  const bool page_fault = signo == SIGSEGV && info.si_code != SI_KERNEL;
  if (code == fault_code::access_violation && page_fault &&
      is_in_stack_growth_region(info.si_addr)) {
    return errors::error_for_fault(fault_code::stack_overflow);
  }
  return errors::error_for_fault(code, info.si_addr);
}

// Moves the faulting context where the unwinder can leave it from, when the
// kernel reports it at an address that lies in no function:
// - a call through a bad pointer (null, say) faults at its target, with the
//   return address on top of the stack: the context becomes the call
//   instruction itself, in the caller, with the return address popped;
// - a trap (a breakpoint, a single step) reports the instruction after the
//   trapping one, which is outside the function when the trap was its last:
//   the context becomes the trapping instruction.
// Async-signal-safe.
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

// The kernel starts the handler with a fresh floating-point state. The
// faulting code's control settings (exception masks, rounding, precision) come
// back; the x87 register stack is emptied and every exception flag cleared,
// so that a floating-point fault cannot trap again and the stack, which the
// abandoned code may have filled, is as the calling convention wants it.
// Async-signal-safe.
void restore_floating_point_control(const ucontext_t& context) noexcept {
  const auto* state = context.uc_mcontext.fpregs;
  if (state == nullptr) return;
  const std::uint16_t control = state->cwd;
  const std::uint32_t mxcsr = state->mxcsr & ~std::uint32_t{0x3F};  // the six flags
  asm volatile("fninit\n\tfldcw %0\n\tldmxcsr %1" : : "m"(control), "m"(mxcsr));
}

// Raises `error` as if the faulting instruction had raised it, by throwing
// straight out of the signal handler. This is the one step that turns a fault
// into an error.
//
// Why this works: the signal is synchronous, delivered on this thread at the
// faulting instruction, and the frame the kernel builds for the handler is
// known to the unwinder as a signal frame (glibc's signal return trampoline
// carries its unwind information), so the C++ unwinder steps from the handler
// into the faulting function at the faulting instruction itself and goes on
// from there as from any raise: catch clauses take the error and destructors
// run. Code built with -fnon-call-exceptions has exception-table entries for
// the instructions the compiler knows may trap; where it has none, see
// install_SEH_handler's way of last resort. Returning from the handler into a
// function that raises would avoid throwing here, but after a stack overflow
// the faulting stack has no room for that function.
//
// The signal return that the throw skips would have restored the interrupted
// code's signal mask; that is done here, so the signal is not left blocked.
// The alternate stack needs nothing: the kernel takes it as free again once
// the stack pointer has left it.
//
// Not async-signal-safe: the throw allocates the exception and the unwinder
// may take the dynamic loader's lock. That is sound because the interrupted
// code is the faulting code, not an arbitrary point; a fault inside the memory
// allocator or the loader themselves (a corrupted heap) can deadlock here.
[[noreturn]] void raise_from_fault(const errors::fault_error& error, const ucontext_t& context) {
  restore_floating_point_control(context);
  ::pthread_sigmask(SIG_SETMASK, &context.uc_sigmask, nullptr);
  errors::raise_from_signal_handler(*error.kind, error.message, faulting_pc(context));
}

// A signal the handler does not take gets the action it would have had
// without the handler: the default one, which for these signals ends the
// process by the signal. Async-signal-safe.
void take_default_action(int signo) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signo, &action, nullptr);
  ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), signo);
}

// Keeps the fault's error where a fault during its raise can report it.
// Async-signal-safe.
void keep_error_in_flight(const errors::fault_error& error) noexcept {
  error_in_flight.id = error.kind;
  const std::string_view message(error.message);
  error_in_flight.msg_length =
      static_cast<std::int32_t>(std::min<std::size_t>(message.size(), errors::max_message_length));
  message.copy(error_in_flight.msg, static_cast<std::size_t>(error_in_flight.msg_length));
}

// Names the fault and raises its error; see SEH_error_handler. Not
// async-signal-safe, for the reasons given at raise_from_fault.
[[gnu::noinline]] void handle_fault(int signo, const siginfo_t& info, ucontext_t& context) {
  if (!is_synchronous_fault(info) || !is_installing_thread()) {
    take_default_action(signo);
    return;
  }
  if (const errors::raised_error* reported = errors::error_being_reported()) {
    errors::end_at_once(*reported);
  }
  if (is_on_alternate_stack(context)) errors::end_at_once(error_in_flight);
  // Until the fault is named, a fault while naming it has no error to report.
  error_in_flight.id = nullptr;
  const errors::fault_error error = error_in_context(signo, info, context);
  keep_error_in_flight(error);
  place_for_unwinding(signo, info, context);
  raise_from_fault(error, context);
}

// The handler of every fault signal. It never returns to a faulting
// instruction: it raises the fault's error from there. Before anything else
// it clears the alignment check flag, so it has no locals of its own: a
// sanitizer build would set up their frame with misaligned stores to its
// shadow memory. Not async-signal-safe, for the reasons given at
// raise_from_fault.
//
// Re-entry: the handler runs with no signal blocked, so that a fault inside
// it, or inside the unwinder that carries its error out (both on the
// alternate stack), arrives here again and is recognised by the stack it
// interrupted. Such a fault, and any fault while the unhandled-error path
// runs, ends the process at once with status 1 through end_at_once, with the
// report of the error being raised or reported. A fault of another thread,
// and a signal sent by a process or thread, get their default action.
void SEH_error_handler(int signo, siginfo_t* info, void* context) {
  clear_alignment_check();
  handle_fault(signo, *info, *static_cast<ucontext_t*>(context));
}

bool is_first_row_of_its_signal(int i) {
  for (int j = 0; j < i; ++j) {
    if (signal_table[j].signo == signal_table[i].signo) return false;
  }
  return true;
}

}  // namespace

void install_signal_handlers() {
  installed.thread = static_cast<pid_t>(::syscall(SYS_gettid));
  set_up_alternate_stack();
  find_stack_growth_region();
  struct sigaction action {};
  action.sa_sigaction = &SEH_error_handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < signal_row_count; ++i) {
    if (!is_first_row_of_its_signal(i)) continue;
    const int n = installed.signal_count++;
    installed.signals[n] = signal_table[i].signo;
    ::sigaction(signal_table[i].signo, &action, &installed.previous[n]);
  }
}

void restore_signal_handlers() {
  for (int i = 0; i < installed.signal_count; ++i) {
    ::sigaction(installed.signals[i], &installed.previous[i], nullptr);
  }
  installed.signal_count = 0;
  // Fails, leaving the stack in place, while the handler's error is still
  // running on it (the unhandled-error path after std::terminate).
  if (installed.replaced_stack && ::sigaltstack(&installed.previous_stack, nullptr) == 0) {
    ::munmap(installed.mapping, installed.mapping_size);
    installed.replaced_stack = false;
    installed.alternate_low = installed.alternate_high = 0;
  }
}

void install_platform_fault_handler() {
  install_signal_handlers();
}

void remove_platform_fault_handler() {
  restore_signal_handlers();
}

}  // namespace errors_internal

namespace errors {

bool address_is_readable(const void* address) noexcept {
  unsigned char byte;
  return errors_internal::read_without_faulting(&byte, address, 1) == 1;
}

}  // namespace errors
