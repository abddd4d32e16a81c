// A small program for the report tests: raises what its arguments say and
// leaves the rest to the unhandled-error path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errors/errors.h"
#include "errors/finalization.h"
#include "errors/kind_registry.h"
#include "errors/report.h"

namespace {

using namespace errors;

// A clean-up that writes its tag to standard output and may raise.
class probe_cleanup : public cleanup_entry {
 public:
  // Keeps the pointers, not copies, so the tag and the message must outlive the entry; a null kind
  // makes a clean-up that does not raise.
  probe_cleanup(const char* tag, const error_kind* kind, const char* message)
      : tag_(tag), kind_(kind), message_(message) {}
  void clean_up() override {
    // The tag goes out before the raise, so the output shows that this clean-up ran even when it
    // fails.
    std::fputs(tag_, stdout);
    if (kind_ != nullptr) raise_exception(*kind_, message_);
  }

 private:
  const char* tag_;
  const error_kind* kind_;
  const char* message_;
};

// The lookup depends on the kinds being registered, and run dereferences the result, so main
// registers them before it calls run.
const error_kind* kind_named(const std::string& name) {
  return registry().lookup(name);
}

void run(int argc, char** argv) {
  const std::string mode = argv[1];
  if (mode == "raise") raise_exception(*kind_named(argv[2]), argc > 3 ? argv[3] : "");
  if (mode == "traceback") {
    raised_error e;
    e.id = &data_error;
    e.msg_length = 1;
    e.msg[0] = 'm';
    e.num_tracebacks = 2;
    e.tracebacks[0] = reinterpret_cast<void*>(0xabc);
    e.tracebacks[1] = reinterpret_cast<void*>(0x12);
    last_chance_handler(e);
  }
  if (mode == "no_error") last_chance_handler(raised_error{});
  if (mode == "end_at_once") {
    raised_error e;
    e.id = kind_named(argv[2]);
    e.msg_length = static_cast<std::int32_t>(std::strlen(argv[3]));
    std::memcpy(e.msg, argv[3], static_cast<std::size_t>(e.msg_length));
    end_at_once(e);
  }
  if (mode == "write_no_error") {
    write_report(raised_error{});
    std::exit(1);
  }
  if (mode == "unfinished_line_then_raise") {
    // Static, so that the entry outlives this function: the raise below leaves run before main's
    // handler starts the report.
    static probe_cleanup end_line("\n", nullptr, "");
    register_cleanup(end_line);
    std::fputs("partial", stdout);
    raise_exception(end_error, "a-textio:409");
  }
  if (mode == "cleanup_fails") {
    static probe_cleanup first("1", nullptr, "");
    static probe_cleanup failing("2", kind_named(argv[2]), argv[3]);
    static probe_cleanup last("3", nullptr, "");
    register_cleanup(first);
    register_cleanup(failing);
    register_cleanup(last);
    prog_final();
  }
  if (mode == "error_during_final") {
    // Raises END_ERROR while DATA_ERROR is already being handled, so two errors compete for one
    // report.
    static probe_cleanup failing("f", &end_error, "late");
    register_cleanup(failing);
    raise_exception(data_error, "early");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Unbuffered, so that bytes written to the two streams reach a shared pipe in the order the
  // program wrote them.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  register_predefined_kinds();
  register_io_kinds();
  init_cleanup_list();
  try {
    run(argc, argv);
    // Inside the try, so that an error raised by a clean-up here reaches the handler below too.
    prog_final();
  } catch (const raised_exception& e) {
    last_chance_handler(e.occurrence());
  }
  return 0;
}
