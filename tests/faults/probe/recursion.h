// A runaway recursion in which every frame owns an object with a
// destructor, for recursion_O0.cpp and recursion_O2.cpp,
// which build it without optimisation and with it. Internal linkage: each
// file keeps its own build of it.
#pragma once

namespace fault_probe {

// Counts the frame objects destroyed, so that the destructor has an effect.
extern volatile int frame_objects_destroyed;

namespace {

struct frame_object {
  frame_object() = default;
  frame_object(const frame_object&) = delete;
  frame_object& operator=(const frame_object&) = delete;
  ~frame_object() { frame_objects_destroyed = frame_objects_destroyed + 1; }
};

volatile int recursion_stop = -1;

int recurse_with_objects(int depth) {
  frame_object object;
  volatile char frame[200];
  frame[0] = static_cast<char>(depth);
  if (depth == recursion_stop) return 0;
  return recurse_with_objects(depth + 1) + frame[0];
}

// A recursion of frames so small that a new page of the stack is first
// touched by a call, which pushes its return address; each frame's object
// is destroyed by a clean-up that runs in the frame, at the overflow's
// place. Called through a pointer the compiler cannot see through, so that
// it stays a recursion.
int recurse_at_calls(int depth);
int (*volatile next_at_calls)(int) = &recurse_at_calls;

int recurse_at_calls(int depth) {
  frame_object object;
  return next_at_calls(depth + 1) + 1;
}

}  // namespace
}  // namespace fault_probe
