/*
 * Turns a raised error into text, with the kind's name whole or cut to its last part, and runs an
 * action to give its result as such text.
 */
#include "tests/support/error_text.h"

#include <string_view>

namespace test_support {

std::string error_text(const errors::raised_error& e) {
  return std::string(e.id->name()) + " : " + std::string(e.message());
}

std::string error_text(const errors::raised_exception& e) {
  return error_text(e.occurrence());
}

std::string short_error_text(const errors::raised_exception& e) {
  std::string_view kind = e.kind().name();
  kind.remove_prefix(kind.rfind('.') + 1);  // npos + 1 == 0 keeps a plain name
  return std::string(kind) + " " + std::string(e.message());
}

std::string outcome(const std::function<void()>& action, error_naming naming) {
  try {
    action();
  } catch (const errors::raised_exception& e) {
    // An exception of another type passes through to the caller.
    return naming == error_naming::full_name ? error_text(e) : short_error_text(e);
  }
  return "ok";
}

}  // namespace test_support
