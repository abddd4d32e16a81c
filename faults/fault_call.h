// A call that a processor fault in it leaves as an error, whichever compiler
// built the code it calls.
//
// A fault becomes an error raised from the faulting instruction (see
// fault_handler.h). For a catch clause to see it, the compiler must have
// entered the code between the fault and the try block in its exception
// tables. g++ does so everywhere with -fnon-call-exceptions, which the
// library's targets pass on. clang++ has no such option: it enters only the
// calls it thinks may throw, so a fault in the function that holds the try
// block (after inlining), or in a function of the same file that calls
// nothing that may throw, is never caught there and goes on to the
// unhandled-error report. call_raising_faults runs `body` through a call of
// the library's, which every compiler takes for one that may throw, so a
// fault in `body` reaches the caller's catch clauses.
#pragma once

#include <type_traits>

namespace errors {

// Calls `run(body)`. Not inline, and seen by no compiler as unable to throw.
void call_through(void (*run)(void* body), void* body);

// Calls `body()`, a function or an object, with no argument; its result is
// dropped. A processor fault in it is raised as an error from this call, and
// the objects of the functions between this call and the catch clause are
// destroyed. Under clang++ the body's own objects are not: a body that has
// objects to destroy may see a fault end in std::terminate (the report,
// exit status 1) instead, so keep them in the function that calls this.
template <typename Body>
void call_raising_faults(Body&& body) {
  using object = std::remove_reference_t<Body>;
  if constexpr (std::is_function_v<object>) {
    object* function = &body;
    call_raising_faults(function);
  } else {
    call_through([](void* b) { (*static_cast<object*>(b))(); },
                 const_cast<void*>(static_cast<const void*>(&body)));
  }
}

}  // namespace errors
