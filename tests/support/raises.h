// Assertions that a statement raises an error of a given kind and message.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "errors/errors.h"

namespace test_support {

// Runs `statement` and tells whether it raised `kind` with exactly `message`.
template <typename Statement>
testing::AssertionResult raises(Statement&& statement, const errors::error_kind& kind,
                                std::string_view message) {
  try {
    statement();
  } catch (const errors::raised_exception& e) {
    if (e.is(kind) && e.message() == message) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "raised " << e.kind().name() << " : \"" << e.message() << "\"; expected "
           << kind.name() << " : \"" << message << "\"";
  }
  return testing::AssertionFailure()
         << "raised nothing; expected " << kind.name() << " : \"" << message << "\"";
}

}  // namespace test_support

// EXPECT_RAISES(statement, kind, "message")
#define EXPECT_RAISES(statement, kind, message) \
  EXPECT_TRUE(::test_support::raises([&] { statement; }, kind, message))
#define ASSERT_RAISES(statement, kind, message) \
  ASSERT_TRUE(::test_support::raises([&] { statement; }, kind, message))
