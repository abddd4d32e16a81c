/*
 * Joins the optional hook and the test run into one callable for text_streams::run_in_process and
 * returns its result.
 */
#include "program/run.h"

#include "program/testmarlow.h"
#include "text_streams/main_frame.h"

namespace program {

bool run(errors::raised_error& failure, const std::function<void()>& after_start_up) {
  int status = 0;
  return text_streams::run_in_process(failure, status, [&after_start_up] {
    // Calling an empty std::function would throw std::bad_function_call, hence the test.
    if (after_start_up) after_start_up();
    testmarlow();
  });
}

}  // namespace program
