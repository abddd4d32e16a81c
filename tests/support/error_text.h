// An error as the tests compare it: as text, and the outcome of an action.
#pragma once

#include <functional>
#include <string>

#include "errors/errors.h"

namespace test_support {

// "BASIS.IO_EXCEPTIONS.END_ERROR : a-textio:409": the kind's full name and
// the message.
std::string error_text(const errors::raised_error& e);
std::string error_text(const errors::raised_exception& e);
// "END_ERROR a-textio:409": the last part of the kind's name and the message.
std::string short_error_text(const errors::raised_exception& e);

// How an outcome names the error raised.
enum class error_naming {
  full_name,  // as error_text
  short_name  // as short_error_text
};

// "ok" when `action` returns, else the error it raised, named as `naming` says.
std::string outcome(const std::function<void()>& action,
                    error_naming naming = error_naming::short_name);

}  // namespace test_support
