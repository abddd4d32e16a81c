// Reading and writing allocate no memory: this test binary links the
// allocation counter, which counts the calls of operator new.
#include <gtest/gtest.h>

#include <string_view>

#include "tests/support/allocation_counter.h"
#include "tests/text_streams/test_names.h"
#include "text_streams/named_files.h"
#include "text_streams/text_io.h"

namespace text_streams_test {
namespace {

namespace ts = text_streams;

// The reading and writing operations over a whole page of text.
void read_everything(file_type in) {
  while (!ts::end_of_file(in)) {
    (void)ts::look_ahead(in);
    (void)ts::end_of_line(in);
    (void)ts::end_of_page(in);
    if (ts::end_of_line(in)) {
      ts::skip_line(in);
    } else {
      (void)ts::get(in);
    }
  }
}

void write_everything(file_type out) {
  ts::put(out, std::string_view("ACE"));
  ts::put(out, 'K');
  ts::new_line(out, 2);
  ts::set_col(out, 4);
  ts::set_line(out, 5);
  ts::new_page(out);
  ts::set_line_length(out, 4);
  ts::put(out, std::string_view("HEARTS"));
  ts::terminate_line(out);
  ts::flush(out);
}

TEST(no_allocation, the_counter_sees_allocations) {
  const long before = test_support::allocations();
  temp_path path;
  file_type file = nullptr;
  ts::create(file, file_mode::out_file, path.path());  // allocates the record
  ts::close(file);
  EXPECT_GT(test_support::allocations(), before);
}

TEST(no_allocation, reading_and_writing_allocate_nothing) {
  const std::string_view text = "king hearts\n\nqueen\fspades\n\f\nten";
  temp_path path(text);
  temp_path written;
  owned_file regular(open_regular_input(path));
  owned_file pipe(open_pipe_input(text));
  owned_file output(nullptr);
  ts::create(output.handle(), file_mode::out_file, written.path());
  // The stream library sets up its buffers at the first read and write.
  (void)ts::nextc(regular);
  (void)ts::nextc(pipe);
  ts::put(output, ' ');

  const long before = test_support::allocations();
  read_everything(regular);
  read_everything(pipe);
  write_everything(output);
  EXPECT_EQ(test_support::allocations(), before);
}

}  // namespace
}  // namespace text_streams_test
