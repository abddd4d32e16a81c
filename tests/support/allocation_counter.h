// Counts the calls of the global operator new in a binary that links the
// allocation counter: linking it replaces the global allocation functions.
#pragma once

namespace test_support {

// Calls of operator new (every form) since the program started.
long allocations();

}  // namespace test_support
