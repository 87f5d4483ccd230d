#include "itn/taggers/SpelledWord.h"

#include <gtest/gtest.h>

#include "itn/TaggerCase.h"

namespace tavrin::itn {
namespace {

TEST(SpelledWordTest, LettersBeforeANumberAndTrailingMarks) {
  const TaggerCase cases[] = {
      {"b twelve", "b12"},      {"A B C five", "ABC5"},   {"x y z nine", "xyz9"},
      {"a four", "a4"},         {"a hundred", "a100"},    {"b twenty five", std::nullopt},
      {"twenty five.", "25 ."}, {"minus five!", "-5 !"},  {"seven?", "7 ?"},
      {"?", std::nullopt},      {"hello.", std::nullopt}, {"twelve", std::nullopt},
  };
  expectTaggerCases(tagSpelledWord, cases);
}

}  // namespace
}  // namespace tavrin::itn
