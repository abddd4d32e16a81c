// Two vocabularies of this program's own, declared once each: the days of the
// week, and 300 generated names (more than 8 bits hold, so stored in 16).
// Writes names to standard output and to a text file, and reads them from a
// string and back from the file.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "enum_io/enumeration_io.h"
#include "errors/errors.h"
#include "text_streams/main_frame.h"
#include "text_streams/named_files.h"
#include "text_streams/text_io.h"

namespace week {
ENUM_IO_ENUMERATION(day, day_io, "week:1", monday, tuesday, wednesday, thursday, friday, saturday,
                    sunday);
}

// label_000 .. label_299, spelled out by the preprocessor. The list goes
// through DECLARE_LABELS so that it is expanded before the declaration turns
// it into the text of the name table.
#define LABELS_10(p) p##0, p##1, p##2, p##3, p##4, p##5, p##6, p##7, p##8, p##9
#define LABELS_100(p)                                                                  \
  LABELS_10(p##0), LABELS_10(p##1), LABELS_10(p##2), LABELS_10(p##3), LABELS_10(p##4), \
      LABELS_10(p##5), LABELS_10(p##6), LABELS_10(p##7), LABELS_10(p##8), LABELS_10(p##9)
#define DECLARE_LABELS(...) ENUM_IO_ENUMERATION(label, label_io, "labels:1", __VA_ARGS__)
namespace bins {
DECLARE_LABELS(LABELS_100(label_0), LABELS_100(label_1), LABELS_100(label_2));
}

static_assert(sizeof(week::day) == 1 && sizeof(bins::label) == 2);

namespace {

// The week on the current output, one field of 10 per day, in lower case.
void write_week() {
  for (int d = 0; d <= week::day_names.last_position; ++d)
    week::day_io.put(static_cast<week::day>(d), 10, enum_io::type_set::lower_case);
  text_streams::new_line();
}

// The day named at the start of `text`, written back in upper case.
void read_day(const char* text) {
  int last = 0;
  const week::day d = week::day_io.get(enum_io::const_indexed_string(text), last);
  week::day_io.put(d);
  text_streams::put(" ends at " + std::to_string(last));
  text_streams::new_line();
}

// Every label written to a scratch file, one a line, and read back; the
// count read back and the last label go to the current output.
void round_trip_labels() {
  char path[] = "/tmp/vocabularies.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::exit(2);
  close(fd);
  text_streams::file_type file = nullptr;
  text_streams::create(file, text_streams::file_mode::out_file, path);
  for (int pos = 0; pos <= bins::label_names.last_position; ++pos) {
    bins::label_io.put(file, static_cast<bins::label>(pos));
    text_streams::new_line(file);
  }
  text_streams::reset(file, text_streams::file_mode::in_file);
  int matching = 0;
  bins::label item{};
  for (int pos = 0; pos <= bins::label_names.last_position; ++pos) {
    item = bins::label_io.get(file);
    if (item == static_cast<bins::label>(pos)) ++matching;
  }
  text_streams::delete_file(file);
  text_streams::put(std::to_string(matching) + " labels read back, the last ");
  bins::label_io.put(item);
  text_streams::new_line();
}

}  // namespace

// The library's main frame starts up, runs the body, shuts down, and reports
// an error that leaves the body on standard error with exit status 1.
int main() {
  return text_streams::run_main([] {
    write_week();
    read_day("  Friday, at noon");
    round_trip_labels();
    try {
      read_day("someday");
    } catch (const errors::error& e) {
      if (!e.is(errors::data_error)) throw;
      text_streams::put(e.message());
      text_streams::new_line();
    }
  });
}
