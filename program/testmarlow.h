// The test run: writes the lowest and highest rank, reads a rank and a suit
// from the current input and writes them back.
#pragma once

namespace program {

// Handles no error: each one ends the run at the call that raised it.
void testmarlow();

}  // namespace program
