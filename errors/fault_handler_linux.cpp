// The fault handler on Linux: faults arrive as signals, and the handler
// raises the mapped error from the faulting code.
//
// The handler runs on an alternate signal stack, so that a stack overflow can
// be handled too, for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGTRAP. It names
// the fault with a fault code through signal_table, takes the kind and message
// from the fault table, and raises the error with raise_from_fault. It never
// returns to the faulting code.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "errors/errors.h"
#include "errors/fault_handler.h"
#include "errors/internal/fault_platform.h"
#include "errors/internal/fault_signals.h"

namespace errors_internal {

using errors::fault_code;

// What the kernel delivers on x86-64, and why each row maps where it does:
//
// - SIGFPE FPE_INTDIV: the divide error of div and idiv. The processor raises
//   it for a quotient that does not fit as well (INT64_MIN / -1), and the
//   kernel does not tell the two apart, so both are the integer division by
//   zero. FPE_INTOVF comes from into, which 64-bit code cannot run.
// - SIGFPE FPE_FLT*: only where code has unmasked a floating-point exception
//   (main masks them all). The kernel reports a denormal operand as
//   FPE_FLTUND and an x87 stack fault as FPE_FLTINV, so the denormal-operand
//   and stack-check rows are never reached here. FPE_FLTRES is the inexact
//   result, which the table does not list. FPE_FLTSUB, a subscript out of
//   range, is what the array-bounds row stands for, though x86 never sends it.
// - SIGSEGV SEGV_MAPERR, SEGV_ACCERR, SEGV_PKUERR: a page fault, with si_addr
//   the data address; the access violation rule applies. A stack overflow is
//   one of these, at an address just below the stack's lowest page.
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

// The legacy prefixes: segment overrides, operand and address size, lock, rep.
constexpr unsigned char kLegacyPrefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65,
                                             0x66, 0x67, 0xF0, 0xF2, 0xF3};

// The one-byte privileged opcodes: ins and outs (6C-6F), in and out (E4-E7,
// EC-EF), hlt (F4), cli (FA), sti (FB).
constexpr unsigned char kPrivilegedOpcodes[] = {0x6C, 0x6D, 0x6E, 0x6F, 0xE4, 0xE5, 0xE6, 0xE7,
                                                0xEC, 0xED, 0xEE, 0xEF, 0xF4, 0xFA, 0xFB};

// The privileged second bytes after 0F: clts (06), sysret (07), invd (08),
// wbinvd (09), mov to or from a control or debug register (20-23), wrmsr (30),
// rdmsr (32), sysexit (35).
constexpr unsigned char kPrivileged0FOpcodes[] = {0x06, 0x07, 0x08, 0x09, 0x20, 0x21,
                                                  0x22, 0x23, 0x30, 0x32, 0x35};

template <std::size_t N>
bool is_one_of(unsigned char byte, const unsigned char (&set)[N]) {
  for (unsigned char b : set) {
    if (b == byte) return true;
  }
  return false;
}

}  // namespace

// After any legacy and REX prefixes, the instruction is one of the privileged
// opcodes, or 0F followed by one of the privileged second bytes. The
// descriptor-table groups 0F 00 and 0F 01 are left out: their privileged and
// unprivileged members share the opcode.
bool is_privileged_instruction(const unsigned char* code, std::size_t length) noexcept {
  std::size_t i = 0;
  // REX prefixes are 40-4F.
  while (i < length && (is_one_of(code[i], kLegacyPrefixes) || (code[i] & 0xF0) == 0x40)) ++i;
  if (i == length) return false;
  if (is_one_of(code[i], kPrivilegedOpcodes)) return true;
  return code[i] == 0x0F && i + 1 < length && is_one_of(code[i + 1], kPrivileged0FOpcodes);
}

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

bool is_fault_of_this_process(const siginfo_t& info) noexcept {
  return info.si_code > 0 || info.si_pid == ::getpid();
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

// Sets up the alternate stack for the process's one thread. It lives for the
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
  if (::sigaltstack(&stack, nullptr) != 0) ::munmap(base, page + size);
}

// The faulting code may have set the alignment check flag (that is how it met
// BUS_ADRALN), and the kernel leaves it set for the handler; the unwinder and
// the C++ runtime make misaligned accesses, so the handler clears it first.
// The stack pointer steps over the red zone around the push. Async-signal-safe.
inline void clear_alignment_check() noexcept {
#if defined(__x86_64__)
  asm volatile(
      "leaq -128(%%rsp), %%rsp\n\t"
      "pushfq\n\t"
      "andq $~0x40000, (%%rsp)\n\t"
      "popfq\n\t"
      "leaq 128(%%rsp), %%rsp" ::
          : "memory", "cc");
#endif
}

// The address of the faulting instruction, or null where unknown.
// Async-signal-safe.
const void* faulting_pc(const ucontext_t& context) noexcept {
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(context.uc_mcontext.gregs[REG_RIP]);
#else
  (void)context;
  return nullptr;
#endif
}

// The kernel starts the handler with a fresh floating-point state. The
// faulting code's control settings (exception masks, rounding, precision) come
// back, with every exception flag clear so that a floating-point fault cannot
// trap again. Async-signal-safe.
void restore_floating_point_control(const ucontext_t& context) noexcept {
#if defined(__x86_64__)
  const auto* state = context.uc_mcontext.fpregs;
  if (state == nullptr) return;
  const std::uint16_t control = state->cwd;
  const std::uint32_t mxcsr = state->mxcsr & ~std::uint32_t{0x3F};  // the six flags
  asm volatile("fnclex\n\tfldcw %0\n\tldmxcsr %1" : : "m"(control), "m"(mxcsr));
#else
  (void)context;
#endif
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
  errors::raise_from_signal_handler(*error.kind, error.message);
}

// A signal sent by another process gets the action it would have had without
// the handler: it stays pending, blocked, until the handler returns, and then
// ends the process. Async-signal-safe.
void take_default_action(int signo) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signo, &action, nullptr);
  ::raise(signo);
}

// Names the fault and raises its error; see SEH_error_handler. Not
// async-signal-safe, for the reasons given at raise_from_fault.
[[gnu::noinline]] void handle_fault(int signo, const siginfo_t& info, const ucontext_t& context) {
  if (!is_fault_of_this_process(info)) {
    take_default_action(signo);
    return;
  }
  raise_from_fault(error_for_signal(signo, info.si_code, info.si_addr, faulting_pc(context)),
                   context);
}

// The handler of every fault signal. It never returns to a faulting
// instruction: it raises the fault's error from there. Before anything else
// it clears the alignment check flag, so it has no locals of its own: a
// sanitizer build would set up their frame with misaligned stores to its
// shadow memory. Not async-signal-safe, for the reasons given at
// raise_from_fault.
void SEH_error_handler(int signo, siginfo_t* info, void* context) {
  clear_alignment_check();
  handle_fault(signo, *info, *static_cast<const ucontext_t*>(context));
}

}  // namespace

// Every fault signal is blocked while the handler runs, so that a fault in the
// handler itself ends the process (the kernel gives a blocked fault signal its
// default action) instead of recursing. Not async-signal-safe.
void install_signal_handlers() {
  set_up_alternate_stack();
  struct sigaction action {};
  action.sa_sigaction = &SEH_error_handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const signal_row& row : signal_table) sigaddset(&action.sa_mask, row.signo);
  for (int i = 0; i < signal_row_count; ++i) {
    bool seen = false;
    for (int j = 0; j < i; ++j) seen = seen || signal_table[j].signo == signal_table[i].signo;
    if (!seen) ::sigaction(signal_table[i].signo, &action, nullptr);
  }
}

void install_platform_fault_handler() {
  install_signal_handlers();
}

}  // namespace errors_internal

namespace errors {

bool address_is_readable(const void* address) noexcept {
  unsigned char byte;
  return errors_internal::read_without_faulting(&byte, address, 1) == 1;
}

}  // namespace errors
