// The fault probes' shared part: the modes that provoke faults by name, and
// the start-up that testmarlow's main goes through. Each platform's probe
// (probe.cpp, probe_windows.cpp) gives its faults and its own
// modes.
#pragma once

#include <span>

namespace fault_probe {

struct fault {
  const char* name;
  void (*provoke)();
};

// Runs the mode argv[1] with the faults named after it, among `faults`, and
// returns true; returns false for a mode it does not know.
//
//   unhandled FAULT      writes "partial" and provokes FAULT
//   in_noexcept FAULT    the same, inside a noexcept function
//   recover FAULT...     catches each FAULT twice, then "done"; the faulting
//                        code's rounding survives, and long double arithmetic
//                        works after each catch
bool run_shared_mode(std::span<const fault> faults, int argc, char** argv);

// Writes "partial" and registers a clean-up that ends the line at shutdown,
// as the program's file clean-up ends standard output's last line.
void start_partial_line();

// The fault named `name` among `faults`; a name that is none ends the probe
// with status 2.
const fault& fault_named(std::span<const fault> faults, const char* name);

// Starts as testmarlow's main does (the floating-point reset, the fault
// handler, the error kinds, the clean-up list), with standard output and
// error unbuffered; runs `run` when there are arguments, then the shutdown,
// and leaves an error to the unhandled-error path. Returns main's result.
int run_probe(int argc, char** argv, void (*run)(int argc, char** argv));

}  // namespace fault_probe
