// The process entry: the test run in the library's main frame, which starts
// up, shuts down once and reports an error that ends the run.
#include "program/testmarlow.h"
#include "text_streams/main_frame.h"

int main() {
  return text_streams::run_main(program::testmarlow);
}
