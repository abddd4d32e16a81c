// A program of a user's own, on the layers under the card game: a vocabulary
// of colours of its own, run in the library's main frame. The first argument
// picks what its body does:
//   echo         reads colours to the end of the input and writes each back in
//                lower case, one a line; a refused word is gone past and
//                written as "?"; status 2 when it never ends
//   one          reads one colour and writes it back; nothing is handled
//   status       writes "done" and gives exit status 3
//   fault        writes "before", then writes to an address never mapped
//   optimized    writes whether it was built with optimisation: yes or no
//   caught_*     faults inside a try block and writes "caught <error>" when
//                its catch clause sees the error (see the functions below)
#include <cstdint>
#include <string>
#include <string_view>

#include "enum_io/enumeration_io.h"
#include "errors/errors.h"
#include "faults/fault_call.h"
#include "text_streams/main_frame.h"
#include "text_streams/text_io.h"

namespace colours {
ENUM_IO_ENUMERATION(colour, colour_io, "colours:1", red, green, blue);
}

// Writes to an address never mapped; makes no call, so clang++ takes it for
// unable to throw. Defined at the end.
void write_nowhere();

namespace {

using colours::colour_io;

void write_line(std::string_view text) {
  text_streams::put(text);
  text_streams::new_line();
}

// A loop that never ends gives up after as many refusals as no input here
// holds, with status 2.
int echo() {
  for (int refused = 0; refused < 64;) {
    try {
      colour_io.put(colour_io.get(), 0, enum_io::type_set::lower_case);
      text_streams::new_line();
    } catch (const errors::error& e) {
      if (e.is(errors::end_error)) return 0;
      if (!e.is(errors::data_error)) throw;
      enum_io::skip_refused_word();
      write_line("?");
      ++refused;
    }
  }
  write_line("never ends");
  return 2;
}

// An address in the first page, which is never mapped; the compiler cannot
// tell where the pointer points. Not null, so that the undefined behaviour
// sanitizer leaves the store to the processor.
int* volatile nowhere = reinterpret_cast<int*>(std::uintptr_t{16});

// Writes a line, which may throw, then faults.
[[gnu::noinline]] void write_then_fault() {
  write_line("writing");
  *nowhere = 1;
}

// Writes "destroyed" when it goes.
struct witness {
  witness() = default;
  witness(const witness&) = delete;
  witness& operator=(const witness&) = delete;
  ~witness() { write_line("destroyed"); }
};

void write_caught(const errors::error& e) {
  write_line("caught " + std::string(e.kind().name()));
}

// The fault in the function of the try block.
void caught_here() {
  try {
    const witness w;
    *nowhere = 1;
  } catch (const errors::error& e) {
    write_caught(e);
  }
}

// The fault in a function of this file that makes no call.
void caught_called() {
  try {
    const witness w;
    write_nowhere();
  } catch (const errors::error& e) {
    write_caught(e);
  }
}

// The fault in a function that calls something that may throw.
void caught_may_throw() {
  try {
    const witness w;
    write_then_fault();
  } catch (const errors::error& e) {
    write_caught(e);
  }
}

// The fault in an inline function: a function of its own unless inlined.
inline void write_nowhere_inline() {
  *nowhere = 1;
}
void caught_inline() {
  try {
    write_nowhere_inline();
  } catch (const errors::error& e) {
    write_caught(e);
  }
}

// The same faults through errors::call_raising_faults, in a body that has
// no object of its own.
void caught_raising_here() {
  try {
    const witness w;
    errors::call_raising_faults([] { *nowhere = 1; });
  } catch (const errors::error& e) {
    write_caught(e);
  }
}
void caught_raising_called() {
  try {
    errors::call_raising_faults(write_nowhere);
  } catch (const errors::error& e) {
    write_caught(e);
  }
}

int body(std::string_view mode) {
  if (mode == "echo") {
    return echo();
  } else if (mode == "one") {
    text_streams::put("colour: ");
    colour_io.put(colour_io.get());
    text_streams::new_line();
  } else if (mode == "status") {
    write_line("done");
    return 3;
  } else if (mode == "fault") {
    text_streams::put("before");
    *nowhere = 1;
  } else if (mode == "optimized") {
#ifdef __OPTIMIZE__
    write_line("yes");
#else
    write_line("no");
#endif
  } else if (mode == "caught_here") {
    caught_here();
  } else if (mode == "caught_called") {
    caught_called();
  } else if (mode == "caught_may_throw") {
    caught_may_throw();
  } else if (mode == "caught_inline") {
    caught_inline();
  } else if (mode == "caught_raising_here") {
    caught_raising_here();
  } else if (mode == "caught_raising_called") {
    caught_raising_called();
  }
  return 0;
}

}  // namespace

// With external linkage, so that clang++ builds it where it stands, before
// the functions that call it, at every optimisation level.
[[gnu::noinline]] void write_nowhere() {
  *nowhere = 1;
}

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  return text_streams::run_main([mode] { return body(mode); });
}
