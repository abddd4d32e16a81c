// The room the unwinding of a stack overflow runs in, on Linux.
//
// The stack grows on demand down to the lowest address its size limit lets
// it reach. An overflow faults there, or below when a frame's stack pointer
// jumped past it (a large variable-length array or alloca); the destructors
// of the frames at the overflow run at the faulting stack pointer, where
// the stack can grow no further. The handling of the overflow maps room
// there, right below that stack pointer (and the fault, when it lies
// lower), for as long as the error is in flight; once the error is
// destroyed, the room is unmapped. The process's limits never change, the
// mappings are as they were afterwards, and the next overflow gets its room
// the same way, whatever the hard limit.
//
// Where the stack ends in a guard, a mapping that cannot be accessed (a
// thread's stack, or the one an emulator gives its program), the room takes
// the guard's pages in, accessible while the error is in flight, and maps
// the rest below them where nothing is; once the error is destroyed the
// guard is inaccessible again, as it was.
#pragma once

#include <cstdint>

namespace faults_internal {

// Maps the room below `sp`, the faulting stack pointer, and below `address`,
// the faulting access, up to the page of the higher of the two (so that the
// access can run again), where nothing is mapped, taking in a guard there.
// Async-signal-safe.
void open_stack_room(std::uintptr_t sp, std::uintptr_t address) noexcept;

// Whether the room is mapped and holds `address`. Async-signal-safe.
bool stack_room_holds(std::uintptr_t address) noexcept;

// Grows the room, while the code that overflowed runs on to the place its
// error is raised from with its stack pointer at `sp`, so that it holds
// `address` (and 64 KiB more below, when it lies below): false when
// `address` lies inside the room, more than 1 MiB from it or more than
// 64 KiB below `sp`, when the room would grow past 16 MiB, or when
// something else is mapped there. Async-signal-safe.
bool grow_stack_room_to(std::uintptr_t address, std::uintptr_t sp) noexcept;

// Unmaps the room, once the error of the overflow is destroyed, when the
// calling code runs above it; otherwise does nothing, and a later
// destruction does it. Async-signal-safe.
void close_stack_room() noexcept;

// Unmaps the room, if any, at the removal of the handler. Not
// async-signal-safe.
void remove_stack_room();

}  // namespace faults_internal
