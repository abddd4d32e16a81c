// An overflow's error passing through a landing pad; see landing.h.
#include "faults/linux/landing.h"

#include <cxxabi.h>

#include <cstdint>
#include <new>

#include "faults/internal/raise.h"

namespace faults_internal {
namespace {

// The object the landing pad hands on, with what the raise needs.
struct passing_exception {
  _Unwind_Exception header;
  errors::fault_error error;
  const void* raise_pc;
};

// "TMRLpass": the fault layer's own exception class, which no catch clause
// of C++ takes for its own.
constexpr _Unwind_Exception_Class passing_class = 0x544D524C70617373;

// The C++ runtime's count of uncaught exceptions, in the per-thread record
// the Itanium C++ ABI lays out: the caught exceptions' chain, then the count.
struct exception_globals {
  void* caught_exceptions;
  unsigned int uncaught_exceptions;
};

void count_uncaught(int change) noexcept {
  auto* globals = reinterpret_cast<exception_globals*>(abi::__cxa_get_globals());
  globals->uncaught_exceptions += static_cast<unsigned int>(change);
}

void delete_passing(_Unwind_Reason_Code, _Unwind_Exception* header) {
  delete reinterpret_cast<passing_exception*>(header);
}

// The stop function of the forced unwinding that _Unwind_Resume goes on
// with: the landing pad's clean-ups have run, and the error is raised from
// the pad's frame.
_Unwind_Reason_Code raise_past_the_clean_ups(int, _Unwind_Action, _Unwind_Exception_Class,
                                             _Unwind_Exception* header, _Unwind_Context*, void*) {
  auto* passing = reinterpret_cast<passing_exception*>(header);
  const errors::fault_error error = passing->error;
  const void* const raise_pc = passing->raise_pc;
  delete passing;
  count_uncaught(-1);
  raise_stack_overflow(error, raise_pc);
}

}  // namespace

_Unwind_Exception* exception_passing_through(const errors::fault_error& error,
                                             const void* raise_pc) noexcept {
  _Unwind_Exception header{};
  header.exception_class = passing_class;
  header.exception_cleanup = &delete_passing;
  header.private_1 = reinterpret_cast<std::uintptr_t>(&raise_past_the_clean_ups);
  header.private_2 = 0;
  passing_exception* const passing = new (std::nothrow) passing_exception{header, error, raise_pc};
  if (passing == nullptr) return nullptr;
  count_uncaught(1);
  return &passing->header;
}

}  // namespace faults_internal
