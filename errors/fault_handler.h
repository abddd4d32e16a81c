// The fault handler's public names, now those of the fault layer
// (faults/fault_handler.h, library tm::faults): kept here so that code that
// includes this header builds as before. Link tm::faults.
#pragma once

#include "faults/fault_handler.h"  // IWYU pragma: export
