// The fourteen error kinds and the kind registry.
#include <cstring>

#include "errors/errors.h"
#include "errors/kind_registry.h"

namespace errors {
namespace {

constexpr char lang = 'A';

// The stored length counts the terminating NUL: STORAGE_ERROR has 13 characters and gets 14. The
// chain link starts null and is set by kind_registry::enter.
constexpr error_kind make_kind(const char* full_name, bool not_handled_by_others = false) {
  return error_kind{not_handled_by_others,
                    lang,
                    static_cast<std::int32_t>(std::char_traits<char>::length(full_name) + 1),
                    full_name,
                    nullptr,
                    0,
                    nullptr};
}

}  // namespace

// ORDER KINDS
constinit const error_kind abort_signal = make_kind("_ABORT_SIGNAL", true);
constinit const error_kind tasking_error = make_kind("TASKING_ERROR");
constinit const error_kind storage_error = make_kind("STORAGE_ERROR");
constinit const error_kind program_error = make_kind("PROGRAM_ERROR");
constinit const error_kind numeric_error = make_kind("NUMERIC_ERROR");
constinit const error_kind constraint_error = make_kind("CONSTRAINT_ERROR");
constinit const error_kind status_error = make_kind("BASIS.IO_EXCEPTIONS.STATUS_ERROR");
constinit const error_kind mode_error = make_kind("BASIS.IO_EXCEPTIONS.MODE_ERROR");
constinit const error_kind name_error = make_kind("BASIS.IO_EXCEPTIONS.NAME_ERROR");
constinit const error_kind use_error = make_kind("BASIS.IO_EXCEPTIONS.USE_ERROR");
constinit const error_kind device_error = make_kind("BASIS.IO_EXCEPTIONS.DEVICE_ERROR");
constinit const error_kind end_error = make_kind("BASIS.IO_EXCEPTIONS.END_ERROR");
constinit const error_kind data_error = make_kind("BASIS.IO_EXCEPTIONS.DATA_ERROR");
constinit const error_kind layout_error = make_kind("BASIS.IO_EXCEPTIONS.LAYOUT_ERROR");

int exception_tracebacks = 0;

void kind_registry::clear() {
  for (auto& head : heads_) head = nullptr;
}

// Links the kind in through its own htable_ptr, so entering needs no memory; the registry holds
// the address, and the kind must outlive it. PROGRAM_ERROR hashes to 83, and 83 % 37 + 1 gives
// chain 10, held in heads_[9]. Nothing looks for duplicates: a kind entered again while at the
// head would link to itself, and a lookup that passes it would never end.
void kind_registry::enter(const error_kind& kind) {
  const error_kind*& head = heads_[chain_number(kind.name()) - 1];
  kind.htable_ptr = head;
  head = &kind;
}

const error_kind* kind_registry::lookup(std::string_view full_name) const {
  for (const error_kind* k = heads_[chain_number(full_name) - 1]; k != nullptr; k = k->htable_ptr) {
    // Different names can share a chain, so the full name decides, compared exactly and with case;
    // of two equal names the one entered last is found.
    if (k->name() == full_name) return k;
  }
  return nullptr;
}

kind_registry& registry() {
  static constinit kind_registry the_registry;
  return the_registry;
}

void register_predefined_kinds() {
  // Drops every kind entered before, so this must run ahead of register_io_kinds and any other
  // registration.
  registry().clear();
  for (const error_kind* k : {&abort_signal, &tasking_error, &storage_error, &program_error,
                              &numeric_error, &constraint_error}) {
    registry().enter(*k);
  }
}

void register_io_kinds() {
  for (const error_kind* k : {&status_error, &mode_error, &name_error, &use_error, &device_error,
                              &end_error, &data_error, &layout_error}) {
    registry().enter(*k);
  }
}

}  // namespace errors
