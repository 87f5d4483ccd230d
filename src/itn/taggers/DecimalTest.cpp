#include "itn/taggers/Decimal.h"

#include <gtest/gtest.h>

#include "itn/TaggerCase.h"

namespace tavrin::itn {
namespace {

TEST(DecimalTest, WritesDecimalsAndScaledAmounts) {
  const TaggerCase cases[] = {
      {"three point one four", "3.14"},
      {"zero point five", "0.5"},
      {"point five", ".5"},
      {"minus point five", "-.5"},
      {"negative one point five", "-1.5"},
      {"two hundred point oh five", "200.05"},
      {"one point twenty five", "1.205"},
      {"one point fifteen", "1.15"},
      {"five million", "5 million"},
      {"Five Million", "5 Million"},
      {"one point five billion", "1.5 billion"},
      {"two thousand", "2 thousand"},
      {"four hundred million", "400 million"},
      // A phrase that names a larger scale before its last word is one whole number.
      {"one million two hundred thousand", "1200000"},
      {"two billion five million", "2005000000"},
      {"a million", std::nullopt},
      {"minus five million", std::nullopt},
      {"thousand", std::nullopt},
      {"one point", std::nullopt},
      {"three point and", std::nullopt},
      {"seven", std::nullopt},
  };
  expectTaggerCases(tagDecimal, cases);
}

}  // namespace
}  // namespace tavrin::itn
