#include "itn/taggers/Ordinal.h"

#include <gtest/gtest.h>

#include "itn/TaggerCase.h"

namespace tavrin::itn {
namespace {

TEST(OrdinalTest, WritesDigitsWithSuffix) {
  const TaggerCase cases[] = {
      {"first", "1st"},
      {"second", "2nd"},
      {"third", "3rd"},
      {"zeroth", "0th"},
      {"eleventh", "11th"},
      {"twelfth", "12th"},
      {"thirteenth", "13th"},
      {"twenty first", "21st"},
      {"twenty second", "22nd"},
      {"one hundred and first", "101st"},
      {"one hundred eleventh", "111th"},
      {"one hundred twentieth", "120th"},
      {"hundredth", "100th"},
      {"two hundredth", "200th"},
      {"five thousandth", "5000th"},
      {"Twenty First", "21st"},
      {"a hundredth", std::nullopt},
      {"the first", std::nullopt},
      {"first place", std::nullopt},
      {"", std::nullopt},
  };
  expectTaggerCases(tagOrdinal, cases);
}

}  // namespace
}  // namespace tavrin::itn
