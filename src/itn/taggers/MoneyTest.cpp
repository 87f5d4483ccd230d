#include "itn/taggers/Money.h"

#include <gtest/gtest.h>

#include "itn/TaggerCase.h"

namespace tavrin::itn {
namespace {

TEST(MoneyTest, WritesAmounts) {
  const TaggerCase cases[] = {
      {"one dollars", std::nullopt},
      {"one dollar", "$1"},
      {"two dollars", "$2"},
      {"fifteen hundred dollars", "$1500"},
      {"five fifty dollars", "$550"},
      {"nine ninety nine dollars", "$999"},
      {"one cent", "$0.01"},
      {"five cents", "$0.05"},
      {"fifty cents", "$0.50"},
      // Cents of a dollar or more carry into the dollars.
      {"one hundred fifty cents", "$1.50"},
      {"two dollars and one hundred five cents", "$3.05"},
      {"five dollars and five cents", "$5.05"},
      {"one dollar and fifty cents", "$1.50"},
      {"ten united states dollars and one cent", "$10.01"},
      {"five dollars twenty", "$5.20"},
      {"five dollars one hundred", std::nullopt},
      {"five dollars twenty cents", "$5.20"},
      {"five point two five dollars", "$5.25"},
      {"point two five dollars", "$.25"},
      {"five billion dollars", "$5 billion"},
      {"five Billion dollars", "$5 Billion"},
      {"one point five trillion dollars", "$1.5 trillion"},
      {"seven million won", "₩7 million"},
      {"three billion yen", "¥3 billion"},
      {"four million yuan", "4 million yuan"},
      {"two point five million yuan", "2.5 million yuan"},
      {"four point zero five million yuan", "4.05 million yuan"},
      {"five euros", std::nullopt},
  };
  expectTaggerCases(tagMoney, cases);
}

}  // namespace
}  // namespace tavrin::itn
