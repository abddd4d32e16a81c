// Tests of reading x86-64 instructions at a fault: the privileged
// instruction behind a general-protection fault, the divisor of a divide
// error, the call behind a bad jump, what a single step must know.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "faults/fault_handler.h"
#include "faults/internal/calls.h"
#include "faults/linux/signal_table.h"
#include "faults/linux/single_step.h"
#include "faults/x86_64/decoding.h"
#include "tests/faults/mapped_pages.h"
#include "tests/faults/refused_system_calls.h"

namespace {

using namespace errors;
using faults_internal::error_for_signal;

constexpr const char* access_violation_text = "EXCEPTION_ACCESS_VIOLATION";
constexpr const char* privileged_text = "EXCEPTION_PRIV_INSTRUCTION";

// The kernel reports a general-protection fault as SIGSEGV with SI_KERNEL and
// no address; only the instruction tells a privileged one from a bad access.
TEST(general_protection_fault, is_a_privileged_instruction_only_at_one) {
  struct {
    const char* what;
    std::vector<unsigned char> code;
    const char* message;
  } cases[] = {
      {"hlt", {0xF4}, privileged_text},
      {"cli", {0xFA}, privileged_text},
      {"sti", {0xFB}, privileged_text},
      {"in al, 0x80", {0xE4, 0x80}, privileged_text},
      {"out dx, eax", {0xEF}, privileged_text},
      {"rep insb", {0xF3, 0x6C}, privileged_text},
      {"rep outsd with operand size prefix", {0x66, 0xF3, 0x6F}, privileged_text},
      {"clts", {0x0F, 0x06}, privileged_text},
      {"sysret", {0x48, 0x0F, 0x07}, privileged_text},
      {"wbinvd", {0x0F, 0x09}, privileged_text},
      {"mov cr0, rax", {0x0F, 0x22, 0xC0}, privileged_text},
      {"mov rax, dr7", {0x0F, 0x21, 0xF8}, privileged_text},
      {"wrmsr", {0x0F, 0x30}, privileged_text},
      {"rdmsr", {0x0F, 0x32}, privileged_text},
      {"mov [rax], 1 at a non-canonical address",
       {0xC7, 0x00, 0x01, 0x00, 0x00, 0x00},
       access_violation_text},
      {"movaps xmm0, [rdi] misaligned", {0x0F, 0x28, 0x07}, access_violation_text},
      {"rdtsc", {0x0F, 0x31}, access_violation_text},
      {"xgetbv (0F 01 group)", {0x0F, 0x01, 0xD0}, access_violation_text},
      {"fs-prefixed mov", {0x64, 0x8B, 0x00}, access_violation_text},
      {"prefixes only, cut by the end of memory", {0x66, 0xF3}, access_violation_text},
      {"0F cut by the end of memory", {0x0F}, access_violation_text},
  };
  // Each instruction ends right below an unreadable page, so nothing past it
  // can be taken for part of it.
  test_support::mapped_pages pages{PROT_READ | PROT_WRITE, PROT_NONE};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char* pc = pages.page(1) - c.code.size();
    std::memcpy(pc, c.code.data(), c.code.size());
    const fault_error e = error_for_signal(SIGSEGV, SI_KERNEL, nullptr, pc);
    EXPECT_EQ(e.kind, &program_error);
    EXPECT_STREQ(e.message, c.message);
  }
  EXPECT_STREQ(error_for_signal(SIGSEGV, SI_KERNEL, nullptr, pages.page(1)).message,
               access_violation_text)
      << "an unreadable pc";
}

// A divide error is the integer overflow when the divisor, in a register or
// in memory, is not zero; whatever cannot be decoded stays the division by
// zero.
TEST(divide_error, is_an_overflow_when_the_divisor_is_not_zero) {
  std::int64_t cell = -1;
  std::int64_t zero_cell = 0;
  const auto at = [](const void* p) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
  };
  test_support::mapped_pages pages{PROT_READ | PROT_WRITE, PROT_NONE};
  // The registers by their number in an instruction.
  constexpr int k_rax = 0, k_rcx = 1, k_rsp = 4, k_rbp = 5, k_r9 = 9;
  struct register_value {
    int number;
    std::uint64_t value;
  };
  struct {
    const char* what;
    std::vector<unsigned char> code;
    std::vector<register_value> registers;
    fault_code expected;
    std::uint64_t fs_base = 0, gs_base = 0;
  } cases[] = {
      {"idiv rcx, rcx = -1",
       {0x48, 0xF7, 0xF9},
       {{k_rcx, ~std::uint64_t{0}}},
       fault_code::int_overflow},
      {"idiv rcx, rcx = 0", {0x48, 0xF7, 0xF9}, {{k_rcx, 0}}, fault_code::int_divide_by_zero},
      {"div rcx, rcx = 3", {0x48, 0xF7, 0xF1}, {{k_rcx, 3}}, fault_code::int_overflow},
      {"idiv r9 (REX.B), rcx = 0", {0x49, 0xF7, 0xF9}, {{k_r9, 7}}, fault_code::int_overflow},
      {"idiv ecx: the upper half does not count",
       {0xF7, 0xF9},
       {{k_rcx, std::uint64_t{1} << 32}},
       fault_code::int_divide_by_zero},
      {"idiv cx (66)", {0x66, 0xF7, 0xF9}, {{k_rcx, 0x10000}}, fault_code::int_divide_by_zero},
      {"idiv ah", {0xF6, 0xFC}, {{k_rax, 0x100}}, fault_code::int_overflow},
      {"idiv spl (REX), not ah",
       {0x40, 0xF6, 0xFC},
       {{k_rsp, 0x100}},
       fault_code::int_divide_by_zero},
      {"idiv qword [rsp]",
       {0x48, 0xF7, 0x3C, 0x24},
       {{k_rsp, at(&cell)}},
       fault_code::int_overflow},
      {"idiv qword [rsp], zero",
       {0x48, 0xF7, 0x3C, 0x24},
       {{k_rsp, at(&zero_cell)}},
       fault_code::int_divide_by_zero},
      {"idiv qword [rbp-8]",
       {0x48, 0xF7, 0x7D, 0xF8},
       {{k_rbp, at(&cell) + 8}},
       fault_code::int_overflow},
      {"idiv qword [rcx*4+disp32]",
       {0x48, 0xF7, 0x3C, 0x8D, 0, 0, 0, 0},
       {{k_rcx, at(&cell) / 4}},
       fault_code::int_overflow},  // cell is 8-byte aligned
      {"idiv qword [rax], unreadable",
       {0x48, 0xF7, 0x38},
       {{k_rax, at(pages.page(1))}},
       fault_code::int_divide_by_zero},
      // A thread-local divisor: the segment's base comes first.
      {"fs: idiv qword [rax]",
       {0x64, 0x48, 0xF7, 0x38},
       {{k_rax, 0x100}},
       fault_code::int_overflow,
       at(&cell) - 0x100},
      {"fs: idiv qword [rax], zero",
       {0x64, 0x48, 0xF7, 0x38},
       {{k_rax, 0x100}},
       fault_code::int_divide_by_zero,
       at(&zero_cell) - 0x100},
      {"gs: idiv dword [rax+8] (the last segment prefix counts)",
       {0x64, 0x65, 0xF7, 0x78, 0x08},
       {{k_rax, 0}},
       fault_code::int_overflow,
       0,
       at(&cell) - 8},
      {"ds: idiv qword [rax] has no base",
       {0x3E, 0x48, 0xF7, 0x38},
       {{k_rax, at(&cell)}},
       fault_code::int_overflow,
       0x1000,
       0x1000},
      {"neg rcx is no divide",
       {0x48, 0xF7, 0xD9},
       {{k_rcx, ~std::uint64_t{0}}},
       fault_code::int_divide_by_zero},
      {"cut short", {0x48, 0xF7}, {}, fault_code::int_divide_by_zero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    faults_internal::x86_64_registers registers;
    for (const auto& r : c.registers) registers.general[r.number] = r.value;
    registers.fs_base = c.fs_base;
    registers.gs_base = c.gs_base;
    registers.segment_bases_known = true;
    EXPECT_EQ(faults_internal::divide_error_code(c.code.data(), c.code.size(), registers,
                                                 fault_code::int_divide_by_zero),
              c.expected);
  }
  // rip-relative: the address counts from the end of the instruction.
  unsigned char* code = pages.page(0);
  const unsigned char idiv_rip[] = {0x48, 0xF7, 0x3D, 0x10, 0, 0, 0};
  std::memcpy(code, idiv_rip, sizeof idiv_rip);
  std::memcpy(code + sizeof idiv_rip + 0x10, &cell, sizeof cell);
  faults_internal::x86_64_registers registers;
  registers.rip = at(code);
  EXPECT_EQ(faults_internal::divide_error_code(code, sizeof idiv_rip, registers,
                                               fault_code::int_divide_by_zero),
            fault_code::int_overflow);
}

// The bytes before a return address end with a call when a call through a
// bad pointer pushed it.
TEST(bad_call, is_told_by_the_call_before_the_return_address) {
  struct {
    const char* what;
    std::vector<unsigned char> code;
    bool is_call;
  } cases[] = {
      {"call rax", {0xFF, 0xD0}, true},
      {"call r11", {0x41, 0xFF, 0xD3}, true},
      {"call [rbp-8]", {0xFF, 0x55, 0xF8}, true},
      {"call [rsp]", {0xFF, 0x14, 0x24}, true},
      {"call [rip+disp32]", {0xFF, 0x15, 1, 2, 3, 4}, true},
      {"call [rax*8+disp32]", {0xFF, 0x14, 0xC5, 1, 2, 3, 4}, true},
      {"jmp rax", {0xFF, 0xE0}, false},
      {"mov rdi, rax", {0x48, 0x89, 0xC7}, false},
      {"nops", {0x90, 0x90}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char before[8];
    std::memset(before, 0x90, sizeof before);
    std::memcpy(before + sizeof before - c.code.size(), c.code.data(), c.code.size());
    EXPECT_EQ(faults_internal::ends_with_call(before, sizeof before, 0x10000, nullptr), c.is_call);
  }
}

// A direct call's target counts from the return address in the code, not
// from where its bytes were copied to; a call into a linkage stub went where
// the stub's slot leads (an absent weak function's 0).
TEST(bad_call, is_told_by_the_target_of_a_direct_call) {
  const unsigned char direct[8] = {0x90, 0x90, 0x90, 0xE8, 0x00, 0x01, 0x00, 0x00};
  EXPECT_TRUE(faults_internal::ends_with_call(direct, sizeof direct, 0x40000,
                                              reinterpret_cast<const void*>(0x40100)));
  EXPECT_FALSE(faults_internal::ends_with_call(direct, sizeof direct, 0x40000, nullptr))
      << "a direct call elsewhere";
  const unsigned char call_zero[8] = {0x90, 0x90, 0x90, 0xE8, 0x00, 0xF0, 0xFF, 0xFF};
  EXPECT_TRUE(faults_internal::ends_with_call(call_zero, sizeof call_zero, 0x1000, nullptr))
      << "call 0, as a static build calls an absent weak function";
  struct {
    const char* what;
    std::vector<unsigned char> jump;
  } stubs[] = {
      {"jmp [rip+0]", {0xFF, 0x25, 0, 0, 0, 0}},
      {"endbr64; bnd jmp [rip+0]", {0xF3, 0x0F, 0x1E, 0xFA, 0xF2, 0xFF, 0x25, 0, 0, 0, 0}},
  };
  for (const auto& stub : stubs) {
    SCOPED_TRACE(stub.what);
    for (const std::uintptr_t slot : {std::uintptr_t{0}, std::uintptr_t{0x1234}}) {
      // The stub and, right after its jump, its slot.
      unsigned char code[32] = {};
      std::memcpy(code, stub.jump.data(), stub.jump.size());
      std::memcpy(code + stub.jump.size(), &slot, sizeof slot);
      const auto at = reinterpret_cast<std::uintptr_t>(code);
      EXPECT_EQ(faults_internal::through_linkage_stub(at), slot);
      // A call into the stub, whose return address lies 0x100 below it.
      const unsigned char call[8] = {0x90, 0x90, 0x90, 0xE8, 0x00, 0x01, 0x00, 0x00};
      EXPECT_TRUE(faults_internal::ends_with_call(call, sizeof call, at - 0x100,
                                                  reinterpret_cast<const void*>(slot)));
    }
  }
  const unsigned char no_stub[8] = {0x90, 0xFF, 0xE0};  // nop; jmp rax
  const auto no_stub_at = reinterpret_cast<std::uintptr_t>(no_stub);
  EXPECT_EQ(faults_internal::through_linkage_stub(no_stub_at), no_stub_at);
}

// The function a call went to, read from the code before its return
// address: a direct call, one through a slot, and neither.
TEST(call_target_before, reads_a_direct_call_or_one_through_a_slot) {
  const std::uintptr_t slot_value = 0x5678;
  alignas(8) unsigned char code[32] = {};
  // call [rip+disp32] whose slot lies 2 bytes past its end, at code + 8.
  const unsigned char through_slot[6] = {0xFF, 0x15, 2, 0, 0, 0};
  std::memcpy(code, through_slot, sizeof through_slot);
  std::memcpy(code + 8, &slot_value, sizeof slot_value);
  const auto at = reinterpret_cast<std::uintptr_t>(code);
  EXPECT_EQ(faults_internal::call_target_before(at + 6), slot_value);
  // call rax names no target.
  const unsigned char indirect[2] = {0xFF, 0xD0};
  std::memcpy(code + 24, indirect, sizeof indirect);
  // call rel32 to 3 past its end, the call rax, which is no linkage stub.
  const unsigned char direct[5] = {0xE8, 3, 0, 0, 0};
  std::memcpy(code + 16, direct, sizeof direct);
  EXPECT_EQ(faults_internal::call_target_before(at + 21), at + 24);
  EXPECT_EQ(faults_internal::call_target_before(at + 26), 0u);
}

// The tail calls of a function's code: the 32-bit jumps that leave it.
TEST(tail_calls, are_the_jumps_that_leave_the_code) {
  const unsigned char code[16] = {
      0xE9, 0x40, 0, 0, 0,  // jmp 0x40 past its end: out
      0xE9, 0x01, 0, 0, 0,  // jmp to the ret: in
      0x90, 0xC3,           // nop; ret
  };
  const auto start = reinterpret_cast<std::uintptr_t>(code);
  std::vector<std::uintptr_t> found;
  faults_internal::for_each_jump_out(
      start, start + 12,
      [](std::uintptr_t target, void* data) {
        static_cast<std::vector<std::uintptr_t>*>(data)->push_back(target);
      },
      &found);
  EXPECT_EQ(found, std::vector<std::uintptr_t>{start + 5 + 0x40});
}

// What a single step must know of the instruction about to run: a call and
// its length (its return address), a return, a push or pop of the flags.
TEST(single_step, tells_calls_returns_and_pushes_and_pops_of_the_flags) {
  using faults_internal::stepped_kind;
  struct {
    const char* what;
    std::vector<unsigned char> code;
    stepped_kind kind;
    std::size_t length;
  } cases[] = {
      {"call rel32", {0xE8, 1, 2, 3, 4}, stepped_kind::call, 5},
      {"call rax", {0xFF, 0xD0}, stepped_kind::call, 2},
      {"call r11", {0x41, 0xFF, 0xD3}, stepped_kind::call, 3},
      {"call [rip+disp32]", {0xFF, 0x15, 1, 2, 3, 4}, stepped_kind::call, 6},
      {"call [rsp+8]", {0xFF, 0x54, 0x24, 0x08}, stepped_kind::call, 4},
      {"notrack call [rax*8+disp32]", {0x3E, 0xFF, 0x14, 0xC5, 1, 2, 3, 4}, stepped_kind::call, 8},
      {"call rel32, cut short", {0xE8, 1, 2}, stepped_kind::other, 0},
      {"ret", {0xC3}, stepped_kind::ret, 0},
      {"rep ret", {0xF3, 0xC3}, stepped_kind::ret, 0},
      {"bnd ret", {0xF2, 0xC3}, stepped_kind::ret, 0},
      {"ret 8", {0xC2, 0x08, 0x00}, stepped_kind::ret, 0},
      {"pushf", {0x9C}, stepped_kind::flags_push, 0},
      {"pushfw", {0x66, 0x9C}, stepped_kind::flags_push, 0},
      {"popf", {0x9D}, stepped_kind::flags_pop, 0},
      {"iretq", {0x48, 0xCF}, stepped_kind::interrupt_return, 0},
      {"jmp rax", {0xFF, 0xE0}, stepped_kind::other, 0},
      {"push [rbp-8]", {0xFF, 0x75, 0xF8}, stepped_kind::other, 0},
      {"mov rdi, rax", {0x48, 0x89, 0xC7}, stepped_kind::other, 0},
      {"nothing read", {}, stepped_kind::other, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto next = faults_internal::stepped_instruction_of(c.code.data(), c.code.size());
    EXPECT_EQ(next.kind, c.kind);
    EXPECT_EQ(next.length, c.length);
  }
}

// The single step's view of the instruction about to run, from a context
// whose pc holds it: a call's return address, past the call whatever its
// length, which the stepping waits for to tell the call's return; the trap
// flag kept on in the flags word a popf or iretq is about to take (iretq's
// lies above the return address and the code segment).
TEST(single_step, returns_after_the_call_and_keeps_the_trap_flag_in_the_popped_flags) {
  constexpr std::uint64_t trap_flag = 0x100;
  struct {
    const char* what;
    std::vector<unsigned char> code;
    faults_internal::step_kind kind;
    std::size_t return_offset;  // of a call
    int flags_word;             // the stack word that takes the trap flag, or -1
  } cases[] = {
      {"call rel32", {0xE8, 1, 2, 3, 4}, faults_internal::step_kind::call, 5, -1},
      {"call rax", {0xFF, 0xD0}, faults_internal::step_kind::call, 2, -1},
      {"call r11", {0x41, 0xFF, 0xD3}, faults_internal::step_kind::call, 3, -1},
      {"call [rip+disp32]", {0xFF, 0x15, 1, 2, 3, 4}, faults_internal::step_kind::call, 6, -1},
      {"call [rax*8+disp32]",
       {0xFF, 0x14, 0xC5, 1, 2, 3, 4},
       faults_internal::step_kind::call,
       7,
       -1},
      {"ret", {0xC3}, faults_internal::step_kind::ret, 0, -1},
      {"popf", {0x9D}, faults_internal::step_kind::other, 0, 0},
      {"iretq: rip, cs, rflags", {0x48, 0xCF}, faults_internal::step_kind::other, 0, 2},
      {"mov rdi, rax", {0x48, 0x89, 0xC7}, faults_internal::step_kind::other, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char code[faults_internal::max_instruction_length] = {};
    std::memcpy(code, c.code.data(), c.code.size());
    std::uint64_t stack[5] = {0x401000, 0x33, 0x246, 0x7FFF0000, 0x2B};
    std::uint64_t expected[5];
    std::memcpy(expected, stack, sizeof stack);
    if (c.flags_word >= 0) expected[c.flags_word] |= trap_flag;
    ucontext_t context{};
    context.uc_mcontext.gregs[REG_RIP] = reinterpret_cast<greg_t>(code);
    context.uc_mcontext.gregs[REG_RSP] = reinterpret_cast<greg_t>(stack);
    const auto next = faults_internal::continue_stepping(context);
    faults_internal::end_stepping(context);
    EXPECT_EQ(next.kind, c.kind);
    if (c.kind == faults_internal::step_kind::call) {
      EXPECT_EQ(next.return_address, code + c.return_offset);
    }
    for (int word = 0; word < 5; ++word) {
      EXPECT_EQ(stack[word], expected[word]) << "stack word " << word;
    }
  }
}

// The accesses of a function's own frame, which compilers take for ones
// that cannot trap: pushes, and memory operands based on rsp, or on rbp,
// the frame pointer of unoptimized code. Other bases, no base, rip-relative
// and register operands are not.
TEST(frame_access, is_a_push_or_an_access_based_on_rsp_or_rbp) {
  struct {
    const char* what;
    std::vector<unsigned char> code;
    bool frame;
  } cases[] = {
      {"push rbp", {0x55}, true},
      {"push r15", {0x41, 0x57}, true},
      {"push 1", {0x6A, 0x01}, true},
      {"pushf", {0x9C}, true},
      {"push qword [rax]", {0xFF, 0x30}, true},
      {"mov [rsp+8], rax", {0x48, 0x89, 0x44, 0x24, 0x08}, true},
      {"or qword [rsp], 0 (a stack probe)", {0x48, 0x83, 0x0C, 0x24, 0x00}, true},
      {"mov [rbp-8], rax", {0x48, 0x89, 0x45, 0xF8}, true},
      {"mov dword [rbp-20], 0", {0xC7, 0x45, 0xEC, 0, 0, 0, 0}, true},
      {"movaps [rbp-48], xmm0", {0x0F, 0x29, 0x45, 0xD0}, true},
      {"vmovdqu [rbp-32], ymm0", {0xC5, 0xFE, 0x7F, 0x45, 0xE0}, true},
      {"mov [rax], rax", {0x48, 0x89, 0x00}, false},
      {"mov [r13+0], eax (REX.B: not rbp)", {0x41, 0x89, 0x45, 0x00}, false},
      {"mov [r12], eax (REX.B: not rsp)", {0x41, 0x89, 0x04, 0x24}, false},
      {"mov [rip+disp32], eax", {0x89, 0x05, 1, 2, 3, 4}, false},
      {"mov [rax*8+disp32], eax (no base)", {0x89, 0x04, 0xC5, 1, 2, 3, 4}, false},
      {"mov rbp, rsp", {0x48, 0x89, 0xE5}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(faults_internal::is_frame_access(c.code.data(), c.code.size()), c.frame);
  }
}

// A landing pad that only jumps to another counts as the one it reaches,
// through short and near jumps alike; other code is where it is.
TEST(through_jumps, follows_unconditional_jumps_to_the_code_they_reach) {
  unsigned char code[16] = {
      0xEB, 0x03,                 // jmp short to 5
      0x90, 0x90, 0x90,           //
      0xE9, 0x01, 0,    0,    0,  // jmp near to 11
      0x90, 0x48, 0x89, 0xC7,     // mov rdi, rax
      0xC3,                       // ret
  };
  const auto at = reinterpret_cast<std::uintptr_t>(code);
  EXPECT_EQ(faults_internal::through_jumps(at), at + 11);
  EXPECT_EQ(faults_internal::through_jumps(at + 5), at + 11);
  EXPECT_EQ(faults_internal::through_jumps(at + 11), at + 11);
}

// The instruction and a divisor in memory are read through a pipe where a
// sandbox refuses process_vm_readv. Each case runs in a child that refuses it.
TEST(decoding, reads_memory_where_process_vm_readv_is_refused) {
  struct {
    const char* what;
    bool (*holds)();
  } cases[] = {
      {"hlt is a privileged instruction",
       [] {
         // Mapped memory, which a sanitizer keeps no bounds of: the read
         // takes all the bytes an instruction may have.
         test_support::mapped_pages pages{PROT_READ | PROT_WRITE, PROT_NONE};
         unsigned char* hlt = pages.page(1) - 1;
         *hlt = 0xF4;
         return std::strcmp(error_for_signal(SIGSEGV, SI_KERNEL, nullptr, hlt).message,
                            privileged_text) == 0;
       }},
      {"a divisor of -1 in memory is an overflow",
       [] {
         static const std::int64_t divisor = -1;
         const unsigned char idiv_rsp[] = {0x48, 0xF7, 0x3C, 0x24};
         faults_internal::x86_64_registers registers;
         registers.general[4] = reinterpret_cast<std::uintptr_t>(&divisor);  // rsp
         return faults_internal::divide_error_code(idiv_rsp, sizeof idiv_rsp, registers,
                                                   fault_code::int_divide_by_zero) ==
                fault_code::int_overflow;
       }},
  };
  for (int error : {EPERM, ENOSYS}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (error == EPERM ? ", EPERM" : ", ENOSYS"));
      const int status = test_support::run_refusing_system_calls({SYS_process_vm_readv}, error,
                                                                 [&] { return c.holds() ? 0 : 1; });
      if (status == 77) GTEST_SKIP() << "the kernel takes no system call filter";
      EXPECT_EQ(status, 0);
    }
  }
}

}  // namespace
