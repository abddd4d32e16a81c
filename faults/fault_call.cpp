// The call through which a body's faults reach its caller's catch clauses.
#include "faults/fault_call.h"

namespace errors {

// A call through a pointer, in a file of its own: no compiler can tell that
// it does not throw, so a caller's exception tables cover the call to it.
void call_through(void (*run)(void* body), void* body) {
  run(body);
}

}  // namespace errors
