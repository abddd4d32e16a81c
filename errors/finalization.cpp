// The clean-up list and the once-only shutdown.
#include "errors/finalization.h"

#include "errors/errors.h"
#include "errors/internal/messages.h"
#include "errors/location.h"

namespace errors {
namespace {

// A fixed list: the program registers a handful of entries at start-up.
constexpr int kMaxEntries = 16;

struct cleanup_list {
  cleanup_entry* entries[kMaxEntries] = {};
  int count = 0;
  bool finalized = false;
};

constinit cleanup_list the_list;

}  // namespace

void init_cleanup_list() {
  the_list = cleanup_list{};
}

void register_cleanup(cleanup_entry& entry) {
  if (the_list.count == kMaxEntries) {
    raise_check_at(check::program_explicit_raise, {"s-finmas", 94});
  }
  the_list.entries[the_list.count++] = &entry;
}

void prog_final() {
  if (the_list.finalized) return;
  the_list.finalized = true;

  bool failed = false;
  raised_error failure;
  for (int i = the_list.count - 1; i >= 0; --i) {
    try {
      the_list.entries[i]->clean_up();
    } catch (const error& x) {
      if (!failed) failure = x.occurrence();
      failed = true;
    }
  }
  if (!failed) return;
  errors_internal::raise_finalization_failure(failure);
}

}  // namespace errors
