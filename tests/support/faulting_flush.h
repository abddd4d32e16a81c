// Text waiting in a stream whose every write calls a given function first:
// the next flush of that stream (a clean-up's, or the exit's) runs it. The
// fault probes make that function fault, to show a fault in a late flush.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

namespace test_support {

using write_hook = void (*)();

// Opens the stream, leaves "waiting" in its buffer and keeps it open.
inline void leave_text_for_a_write_that_calls(write_hook on_write) {
  static write_hook hook = nullptr;
  hook = on_write;
  cookie_io_functions_t io{};
  io.write = [](void*, const char*, std::size_t) -> ssize_t {
    hook();
    return 0;
  };
  std::FILE* stream = ::fopencookie(nullptr, "w", io);
  std::fputs("waiting", stream);
}

}  // namespace test_support
