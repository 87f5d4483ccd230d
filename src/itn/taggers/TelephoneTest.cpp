#include "itn/taggers/Telephone.h"

#include <gtest/gtest.h>

#include "itn/TaggerCase.h"

namespace tavrin::itn {
namespace {

TEST(TelephoneTest, WritesDigitStrings) {
  const TaggerCase cases[] = {
      {"five five five one two three four", "555-1234"},
      {"plus four four two zero seven nine four six zero nine five eight", "+44 207-946-0958"},
      {"one nine two dot one six eight dot zero dot one", "192.168.0.1"},
      {"ssn one two three four five six seven eight nine", "ssn is 123-45-6789"},
      {"my ssn is one two three four five six seven eight nine", "my ssn is 123-45-6789"},
      {"SSN one two three four five six seven eight nine", "SSN is 123-45-6789"},
      {"ssn one two three", std::nullopt},
      {"r t x four zero nine zero", "RTX 4090"},
      {"nine one one", "911"},
      {"one two", std::nullopt},
      {"one two three four", "123-4"},
      {"five five five double two three four", "555-2234"},
      {"triple five one two three four", "555-1234"},
      {"one two three four five six seven eight nine zero", "123-456-7890"},
      {"one eight zero zero five five five one two three four", "1 800-555-1234"},
      // Words before the number stay; no word the tagger does not read is lost.
      {"call five five five one two three four", "call 555-1234"},
      {"nine ninety eight percent", std::nullopt},
      {"five five five one two three four please", std::nullopt},
      {"one apple dot two", std::nullopt},
      {"plus ten one two three", std::nullopt},
      {"ssn one two three four five six seven eight nine ten", std::nullopt},
      // Number words make one digit string only at a telephone number's length.
      {"twenty twenty", std::nullopt},
      {"ten twenty", std::nullopt},
      {"nine ninety eight", std::nullopt},
      {"five five five twelve thirty four", "555-1234"},
      {"one hundred twenty", std::nullopt},
      {"five, six", std::nullopt},
      {"plus four four", std::nullopt},
      {"plus one two three", "+12 3"},
      {"plus forty four one two three", "+44 123"},
      {"two dot five", "2.5"},
      {"one dot x", std::nullopt},
      {"g t x ten eighty", "GTX 1080"},
      {"four x b seven", "4xb7"},
      {"model a one", "model a 1"},
      {"a m d twenty twenty", "AMD 2020"},
      // A spelled code needs a letter right beside a number word.
      {"I have five apples", std::nullopt},
      {"hello world", std::nullopt},
  };
  expectTaggerCases(tagTelephone, cases);
}

TEST(TelephoneTest, ReadsDigitGroups) {
  const TaggerCase cases[] = {
      {"double five", "55"},  {"double ten", "1010"}, {"double apples five", "5"}, {"triple seven", "777"},
      {"twenty three", "23"}, {"ten eighty", "1080"}, {"apples", std::nullopt},
  };
  expectTaggerCases(readDigitGroup, cases);
}

}  // namespace
}  // namespace tavrin::itn
