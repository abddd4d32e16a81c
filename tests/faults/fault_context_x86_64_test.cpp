// Tests of the x86-64 faulting context's moves that the unwinding of a
// fault relies on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ucontext.h>

#include <cstdint>

#include "faults/linux/context.h"

namespace {

// The value the unwinder would give for the register that the DWARF
// register number `dwarf` names.
std::uintptr_t value_of_dwarf_register(int dwarf) {
  return 0x1000 + static_cast<std::uintptr_t>(dwarf);
}

// Leaving a frame under construction for its caller's call puts back each
// register a call preserves from the unwinder's value of that register, by
// the psABI's DWARF numbers: rbx 3, rbp 6, r12 to r15 12 to 15. The other
// registers stay as the fault left them.
TEST(leave_for_call, restores_each_preserved_register_from_its_own_dwarf_number) {
  const auto& numbers = faults_internal::preserved_registers;
  std::uintptr_t preserved[faults_internal::max_preserved_registers] = {};
  for (int i = 0; i < numbers.count; ++i) preserved[i] = value_of_dwarf_register(numbers.dwarf[i]);
  ucontext_t context{};
  for (greg_t& slot : context.uc_mcontext.gregs) slot = 0x5A5A;
  faults_internal::leave_for_call(context, 0x401005, 0x7FFF0100, preserved);
  struct {
    const char* what;
    int slot;
    int dwarf;
  } registers[] = {
      {"rbx", REG_RBX, 3},  {"rbp", REG_RBP, 6},  {"r12", REG_R12, 12},
      {"r13", REG_R13, 13}, {"r14", REG_R14, 14}, {"r15", REG_R15, 15},
  };
  for (const auto& r : registers) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(static_cast<std::uintptr_t>(context.uc_mcontext.gregs[r.slot]),
              value_of_dwarf_register(r.dwarf));
  }
  EXPECT_EQ(context.uc_mcontext.gregs[REG_RIP], 0x401004) << "the call, right before its return";
  EXPECT_EQ(context.uc_mcontext.gregs[REG_RSP], 0x7FFF0100);
  for (const int untouched : {REG_RAX, REG_RCX, REG_RDX, REG_RSI, REG_RDI, REG_R8, REG_R11}) {
    EXPECT_EQ(context.uc_mcontext.gregs[untouched], 0x5A5A) << "slot " << untouched;
  }
}

}  // namespace
