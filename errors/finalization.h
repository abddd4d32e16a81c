// The clean-up list and the once-only shutdown `prog_final`.
//
// Layers register their clean-ups at start-up; `prog_final` runs them once,
// the most recently registered first, on a normal end and on the
// unhandled-error path alike.
#pragma once

namespace errors {

// An entry of the clean-up list. The registering layer owns the object and
// keeps it alive for the whole run.
class cleanup_entry {
 public:
  virtual void clean_up() = 0;

 protected:
  ~cleanup_entry() = default;
};

// Start-up: sets up the clean-up list, empty, and clears the once-only flag.
void init_cleanup_list();

// Adds `entry` to the clean-up list; it runs before every entry registered
// earlier. The list holds 16 entries; a 17th raises program_error
// "s-finmas:94 explicit raise".
void register_cleanup(cleanup_entry& entry);

// The shutdown. Runs every entry newest first; when one fails (others go on)
// it raises program_error with that error's message, or "exception NAME
// raised during finalization" when the message is empty. It runs once,
// whoever calls it: a caller on another thread while it runs waits for it to
// end, and returns; a call from an entry, on the running thread, returns at
// once; any later call returns at once.
void prog_final();

}  // namespace errors
