// An overflow's error passing through the landing pad of try blocks that
// began after the overflow, as through clean-ups alone.
//
// The unwinder enters a landing pad with two registers set: the exception
// object, and the selector of the catch clause it chose, 0 for clean-ups
// alone. Entered so, a landing pad whose catch clauses all name a type
// matches none of them: it runs the frame's clean-ups and hands the object
// to _Unwind_Resume. The handler enters the pad that way (context.h), with
// an exception object of the fault layer's own that is marked as a forced
// unwinding, its stop function in the word where the unwinders of the
// Itanium C++ ABI keep it: _Unwind_Resume calls that function for the pad's
// frame before anything else, and the function raises the overflow's error
// from there, as any raise does, past the clean-ups that already ran. The
// catch clauses of the pad never see the error; those of the frames above
// do.
#pragma once

#include <unwind.h>

#include "faults/fault_handler.h"

namespace faults_internal {

// An exception object to enter a landing pad with, that raises `error`
// from the pad's _Unwind_Resume, with `raise_pc` for the place it is raised
// from. While the pad's clean-ups run, the C++ runtime counts it among the
// uncaught exceptions, as it counts an error on its way out
// (std::uncaught_exceptions). Null, with nothing counted, when no memory is
// left for it. Not async-signal-safe (it allocates), as the raise is not.
_Unwind_Exception* exception_passing_through(const errors::fault_error& error,
                                             const void* raise_pc) noexcept;

}  // namespace faults_internal
