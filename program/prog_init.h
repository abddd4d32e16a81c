// Start-up of the program: everything the test run needs, in order.
#pragma once

namespace program {

// The exit status of a normal end; nothing changes it.
inline constexpr int exit_status = 0;

// Registers the error kinds, sets up the clean-up list, registers the file
// clean-up and opens the standard text files, in that order: the start-up of
// every program of the library, text_streams::start_up
// (text_streams/main_frame.h), kept under this name for the programs that
// call it.
void prog_init();

}  // namespace program
