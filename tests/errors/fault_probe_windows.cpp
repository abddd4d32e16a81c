// The fault probe of the Windows build: starts as testmarlow's main does,
// provokes the faults its arguments name, and leaves the errors to a handler
// or to the unhandled-error path.
//
//   fault_probe unhandled FAULT      writes "partial" and provokes FAULT
//   fault_probe recover FAULT...     catches each FAULT twice, then "done";
//                                    the faulting code's rounding survives
//   fault_probe other_thread FAULT   writes "partial" and provokes FAULT on a
//                                    thread of its own
#include <windows.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "errors/errors.h"
#include "errors/fault_handler.h"
#include "errors/finalization.h"
#include "errors/kind_registry.h"
#include "errors/report.h"
#include "tests/errors/fault_probe_faults.h"
#include "tests/errors/fenv_windows.h"

namespace {

using namespace fault_probe;

// Two pages, the first inaccessible and the second readable, for writes
// whose address lies 4096 bytes below readable memory.
std::uintptr_t unreadable_page_below_readable() {
  static const std::uintptr_t base = [] {
    constexpr SIZE_T kPage = 4096;
    void* p = ::VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    DWORD old;
    ::VirtualProtect(static_cast<char*>(p) + kPage, kPage, PAGE_READONLY, &old);
    return reinterpret_cast<std::uintptr_t>(p);
  }();
  return base;
}

struct fault {
  const char* name;
  void (*provoke)();
};

// The names are those fault_handler_windows_test.cpp provokes the faults by.
constexpr fault kFaults[] = {
    {"int_divide_by_zero", divide_by_zero},
    {"float_divide_by_zero", [] { float_fault(FE_DIVBYZERO); }},
    {"float_overflow", [] { float_fault(FE_OVERFLOW); }},
    {"float_underflow", [] { float_fault(FE_UNDERFLOW); }},
    {"float_invalid", [] { float_fault(FE_INVALID); }},
    {"float_inexact", [] { float_fault(FE_INEXACT); }},
    {"null_write", [] { write_at(0); }},
    {"odd_write_below_readable", [] { write_at(unreadable_page_below_readable() + 1); }},
    {"aligned_write_below_readable", [] { write_at(unreadable_page_below_readable() + 8); }},
    {"stack_overflow", overflow_stack},
    {"illegal_instruction", illegal_instruction},
    {"privileged_instruction", privileged_instruction},
    {"breakpoint", breakpoint},
    {"single_step", single_step},
};

const fault& fault_named(const char* name) {
  for (const fault& f : kFaults) {
    if (std::strcmp(f.name, name) == 0) return f;
  }
  std::fprintf(stderr, "no fault named %s\n", name);
  std::_Exit(2);
}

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

void recover(int count, char** names) {
  // A setting of the faulting code that the error must not lose.
  std::fesetround(FE_TOWARDZERO);
  for (int i = 0; i < count; ++i) {
    for (int round = 0; round < 2; ++round) {
      try {
        provoke_with_witness(fault_named(names[i]));
        std::fputs("no fault\n", stdout);
      } catch (const errors::error& e) {
        if (std::fegetround() != FE_TOWARDZERO || std::fetestexcept(FE_ALL_EXCEPT) != 0) {
          std::fputs("floating-point state lost ", stdout);
        }
        fedisableexcept(FE_ALL_EXCEPT);
        std::printf("%s : %s\n", e.kind().full_name, e.what());
      }
    }
  }
  std::fputs("done\n", stdout);
}

void run(int argc, char** argv) {
  if (std::strcmp(argv[1], "unhandled") == 0) {
    static line_ender ender;
    errors::register_cleanup(ender);
    std::fputs("partial", stdout);
    fault_named(argv[2]).provoke();
    std::fputs(" faulted nowhere", stdout);
  } else if (std::strcmp(argv[1], "recover") == 0) {
    recover(argc - 2, argv + 2);
  } else if (std::strcmp(argv[1], "other_thread") == 0) {
    std::fputs("partial", stdout);
    std::thread(fault_named(argv[2]).provoke).join();
    std::fputs(" faulted nowhere", stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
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
  return 0;
}
