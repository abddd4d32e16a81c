// The test run.
#include "program/testmarlow.h"

namespace program {

void testmarlow() {}

}  // namespace program
