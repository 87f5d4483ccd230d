#include "itn/taggers/Cardinal.h"

#include <gtest/gtest.h>

#include "itn/TaggerCase.h"

namespace tavrin::itn {
namespace {

struct ParseCase {
  std::string_view spoken;
  std::optional<std::string_view> value;
};

TEST(CardinalTest, ParsesWellFormedPhrasesOnly) {
  const ParseCase cases[] = {
      {"a hundred", "100"},
      {"hundred", "100"},
      {"a thousand", "1000"},
      {"one hundred and five", "105"},
      {"two thousand twenty", "2020"},
      {"twenty one hundred", "2100"},
      {"twenty hundred", "2000"},
      {"nineteen hundred and eighty four", "1984"},
      {"nineteen hundred eighty four", "1984"},
      {"fifteen hundred thousand", "2500"},
      {"two hundred thousand", "200000"},
      {"one million two hundred thousand", "1200000"},
      {"two lakh fifty thousand", "250000"},
      {"one crore", "10000000"},
      {"one sextillion", "1000000000000000000000"},
      {"One Hundred", "100"},
      {"zero", "0"},
      {"ninety nine", "99"},
      {"nine hundred ninety nine thousand nine hundred ninety nine", "999999"},
      // Runs of digit words and other ill-formed phrases are no number.
      {"five five", std::nullopt},
      {"nineteen eighty four", std::nullopt},
      {"zero zero seven", std::nullopt},
      {"one two three four", std::nullopt},
      {"twenty twenty", std::nullopt},
      {"thousand million", std::nullopt},
      {"one hundred two hundred", std::nullopt},
      {"twenty zero", std::nullopt},
      {"twenty-one", std::nullopt},
      {"a", std::nullopt},
      {"and", std::nullopt},
      {"", std::nullopt},
      {"seven apples", std::nullopt},
  };
  for (const auto& row : cases) {
    const auto value = parseCardinalWords(row.spoken);
    const auto written = value ? std::optional<std::string>(toDecimal(*value)) : std::nullopt;
    const auto expected = row.value ? std::optional<std::string>(std::string(*row.value)) : std::nullopt;
    EXPECT_EQ(written, expected) << row.spoken;
  }
}

TEST(CardinalTest, OutOfRangePhrasesGiveNothingInsteadOfOverflowing) {
  std::string phrase = "nine hundred ninety nine sextillion";
  EXPECT_EQ(toDecimal(*parseCardinalWords(phrase)), "999000000000000000000000");
  std::string chain = "ninety nine hundred";
  for (int i = 0; i < 40; ++i) chain += " hundred";
  EXPECT_EQ(parseCardinalWords(chain), std::nullopt);
  EXPECT_EQ(parseCardinal64("one sextillion"), std::nullopt);
}

TEST(CardinalTest, TagsWholePhrases) {
  const TaggerCase cases[] = {
      {"zero", "0"},
      {"minus zero", "-0"},
      {"negative five", "-5"},
      {"minus twenty five thousand thirty seven", "-25037"},
      {"  one hundred  ", "100"},
      {"minus", std::nullopt},
      {"minus apples", std::nullopt},
      {"seven apples", std::nullopt},
      {"five five", std::nullopt},
  };
  expectTaggerCases(tagCardinal, cases);
}

}  // namespace
}  // namespace tavrin::itn
