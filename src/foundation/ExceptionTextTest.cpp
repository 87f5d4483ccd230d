#include "foundation/ExceptionText.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavrin::foundation {
namespace {

TEST(ExceptionTextTest, TheExceptionsOwnWordsElseTheCallers) {
  struct Case {
    std::exception_ptr error;
    std::string expected;
  };
  const Case cases[] = {
      {std::make_exception_ptr(std::runtime_error("disk full")), "disk full"},
      {std::make_exception_ptr(42), "Nothing was said"},
      {nullptr, "Nothing was said"},
  };
  for (const auto& c : cases) EXPECT_EQ(exceptionText(c.error, "Nothing was said"), c.expected);
  EXPECT_EQ(exceptionText(std::make_exception_ptr(7)), "unknown error");
}

}  // namespace
}  // namespace tavrin::foundation
