// Start-up and shutdown of a program built on the library, and the frame that
// runs a program's main body between them.
//
//   #include "text_streams/main_frame.h"
//
//   int main() {
//     return text_streams::run_main([] {
//       text_streams::put("hello");
//       text_streams::new_line();
//     });
//   }
//
// run_main does what testmarlow's own main does around its test run: an error
// that leaves the body is reported on standard error after the shutdown, in
// testmarlow's words, and ends the process with exit status 1.
#pragma once

#include <concepts>
#include <type_traits>

#include "errors/errors.h"

namespace text_streams {

// Start-up: registers the error kinds, sets up the clean-up list, registers
// the file clean-up and opens the standard text files, in that order. Run it
// before any text I/O; errors::prog_final is the shutdown that matches it.
void start_up();

// A program's main body: called once with no argument; gives nothing, or
// the exit status of a normal end.
template <typename Body>
concept main_body = std::invocable<Body&> &&(std::is_void_v<std::invoke_result_t<Body&>> ||
                                             std::convertible_to<std::invoke_result_t<Body&>, int>);

// The body as the frame calls it: `call(body)` runs it and gives its status.
struct body_call {
  int (*call)(void* body);
  void* body;

  // `body`, an object (a function pointer, a lambda), must outlive the call.
  template <main_body Body>
  requires std::is_object_v<Body>
  static body_call of(Body& body) {
    return {[](void* b) -> int {
              Body& run = *static_cast<Body*>(b);
              if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
                run();
                return 0;
              } else {
                return static_cast<int>(run());
              }
            },
            const_cast<void*>(static_cast<const void*>(&body))};
  }
};

// The run in this process: start_up, the body and errors::prog_final. Returns
// true with the body's status in `status`, or false with the error that left
// them in `failure` (an allocation failure is the allocator's storage_error
// "heap exhausted"). The exception itself is released before this returns.
// Exceptions that are no error of the library pass on unchanged.
bool run_in_process(errors::raised_error& failure, int& status, body_call body);
template <main_body Body>
bool run_in_process(errors::raised_error& failure, int& status, Body&& body) {
  if constexpr (std::is_function_v<std::remove_reference_t<Body>>) {
    auto* function = &body;
    return run_in_process(failure, status, body_call::of(function));
  } else {
    return run_in_process(failure, status, body_call::of(body));
  }
}

// The process frame, for main: resets the floating-point environment to its
// default, installs the fault handler (faults/fault_handler.h), ignores
// SIGPIPE (a write to a closed pipe is a device_error), then runs
// run_in_process. On a normal end it removes the fault handler and gives the
// body's status (0 for a body that gives nothing), for main to return. An
// error that left the run goes to errors::last_chance_handler: the shutdown,
// the report on standard error ("raised <NAME> : <message>" after an empty
// line) and exit status 1; this never returns. An exception that is no
// error of the library leaves as it came, and out of main it ends the process
// through std::terminate, with no shutdown.
//
// Processor faults in the body become errors like any other where the code
// was built to let them (README, "Faults in your own code").
int run_main(body_call body);
template <main_body Body>
int run_main(Body&& body) {
  if constexpr (std::is_function_v<std::remove_reference_t<Body>>) {
    auto* function = &body;
    return run_main(body_call::of(function));
  } else {
    return run_main(body_call::of(body));
  }
}

}  // namespace text_streams
