// The fault probes' shared modes and start-up.
#include "tests/faults/probe/modes.h"

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors/errors.h"
#include "errors/finalization.h"
#include "errors/kind_registry.h"
#include "errors/report.h"
#include "faults/fault_handler.h"

namespace fault_probe {
namespace {

// Ends standard output's unfinished line at shutdown, as the file clean-up
// of the program does.
class line_ender : public errors::cleanup_entry {
 public:
  void clean_up() override { std::fputs("\n", stdout); }
};

// Shows, by writing "unwound ", that the destructors between a fault and its
// handler run.
struct unwind_witness {
  unwind_witness() = default;
  unwind_witness(const unwind_witness&) = delete;
  unwind_witness& operator=(const unwind_witness&) = delete;
  ~unwind_witness() { std::fputs("unwound ", stdout); }
};

void provoke_with_witness(const fault& f) {
  unwind_witness witness;
  f.provoke();
}

void provoke_in_noexcept(const fault& f) noexcept {
  f.provoke();
}

// Whether long double arithmetic gives its result: on x86-64, code of the
// x87 unit, which needs free registers on its register stack.
bool long_double_works() {
  volatile long double a = 1.5L, b = 2.25L;
  const long double sum = a + b;
  return sum == 3.75L;
}

void recover(std::span<const fault> faults, int count, char** names) {
  // A setting of the faulting code that the error must not lose.
  std::fesetround(FE_TOWARDZERO);
  for (int i = 0; i < count; ++i) {
    for (int round = 0; round < 2; ++round) {
      try {
        provoke_with_witness(fault_named(faults, names[i]));
        std::fputs("no fault\n", stdout);
      } catch (const errors::error& e) {
        if (std::fegetround() != FE_TOWARDZERO || std::fetestexcept(FE_ALL_EXCEPT) != 0) {
          std::fputs("floating-point state lost ", stdout);
        }
        fedisableexcept(FE_ALL_EXCEPT);
        if (!long_double_works()) std::fputs("long double lost ", stdout);
        std::printf("%s : %s\n", e.kind().full_name, e.what());
      }
    }
  }
  std::fputs("done\n", stdout);
}

}  // namespace

void start_partial_line() {
  static line_ender ender;
  errors::register_cleanup(ender);
  std::fputs("partial", stdout);
}

const fault& fault_named(std::span<const fault> faults, const char* name) {
  for (const fault& f : faults) {
    if (std::strcmp(f.name, name) == 0) return f;
  }
  std::fprintf(stderr, "no fault named %s\n", name);
  std::_Exit(2);
}

bool run_shared_mode(std::span<const fault> faults, int argc, char** argv) {
  const char* mode = argv[1];
  if (std::strcmp(mode, "unhandled") == 0) {
    start_partial_line();
    fault_named(faults, argv[2]).provoke();
    std::fputs(" faulted nowhere", stdout);
  } else if (std::strcmp(mode, "in_noexcept") == 0) {
    start_partial_line();
    provoke_in_noexcept(fault_named(faults, argv[2]));
    std::fputs(" faulted nowhere", stdout);
  } else if (std::strcmp(mode, "recover") == 0) {
    recover(faults, argc - 2, argv + 2);
  } else {
    return false;
  }
  return true;
}

int run_probe(int argc, char** argv, void (*run)(int argc, char** argv)) {
  std::fesetenv(FE_DFL_ENV);
  errors::install_SEH_handler();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  errors::register_predefined_kinds();
  errors::register_io_kinds();
  errors::init_cleanup_list();
  try {
    if (argc > 1) run(argc, argv);
    errors::prog_final();
  } catch (const errors::raised_exception& e) {
    errors::last_chance_handler(e.occurrence());
  }
  errors::remove_SEH_handler();
  return 0;
}

}  // namespace fault_probe
