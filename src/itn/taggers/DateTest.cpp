#include "itn/taggers/Date.h"

#include <gtest/gtest.h>

#include "itn/TaggerCase.h"

namespace tavrin::itn {
namespace {

TEST(DateTest, WritesDatesYearsDecadesAndQuarters) {
  const TaggerCase cases[] = {
      {"first quarter of twenty twenty three", "Q1 2023"},
      {"fourth quarter of two thousand and five", "Q4 2005"},
      {"five hundred b c", "500BC"},
      {"nineteen ninety a d", "1990AD"},
      // An era year that is itself a number is that number.
      {"twenty one b c", "21BC"},
      {"fifty five a d", "55AD"},
      {"nineties", "90s"},
      {"nineteen nineties", "1990s"},
      {"twenty one twenties", "2120s"},
      {"the nineties", std::nullopt},
      {"the fourth of july", "4 july"},
      {"the fourth of July", "4 July"},
      {"the twenty first of may nineteen ninety", "21 may 1990"},
      {"july nineteen ninety", "july 1990"},
      {"July fourth", "July 4"},
      {"July fourth seventeen seventy six", "July 4 1776"},
      {"july twenty first two thousand", "july 21 2000"},
      {"july four", "july 4"},
      {"july thirty two", std::nullopt},
      {"nineteen oh five", "1905"},
      {"nineteen ninety nine", "1999"},
      {"two thousand", "2000"},
      {"two thousand and five", "2005"},
      {"one thousand", "1000"},
      {"twenty twenty", std::nullopt},
      {"twenty twenty three", "2023"},
      {"ten twenty", std::nullopt},
      {"eleven sixty six", "1166"},
      {"nineteen eighty", "1980"},
      {"twenty ten", "2010"},
  };
  expectTaggerCases(tagDate, cases);
}

}  // namespace
}  // namespace tavrin::itn
