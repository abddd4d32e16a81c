// The fault layer of a platform that has none of its own: faults keep their
// default action (on a POSIX system, the signal ends the process) and never
// become errors. Errors raised by code still travel and are reported as
// everywhere else; only the mapping of processor faults is missing.
#include "faults/fault_handler.h"
#include "faults/internal/platform.h"

namespace faults_internal {

void install_platform_fault_handler() {}

void remove_platform_fault_handler() {}

void rearm_after_stack_overflow() noexcept {}

}  // namespace faults_internal

namespace errors {

// Without a fault layer nothing here can tell readable memory without
// touching it; no fault reaches the access violation rule that asks.
bool address_is_readable(const void*) noexcept {
  return false;
}

}  // namespace errors
