#include "itn/taggers/Whitelist.h"

#include <gtest/gtest.h>

#include "itn/TaggerCase.h"

namespace tavrin::itn {
namespace {

TEST(WhitelistTest, RewritesWholeWordPhrases) {
  const TaggerCase cases[] = {
      {"doctor", "dr."},
      {"Doctor Smith", "Dr. Smith"},
      {"DOCTOR", "Dr."},
      {"i met mister jones and doctor who", "i met mr. jones and dr. who"},
      {"doctor and doctor", "dr. and doctor"},
      {"For example, this", "E.g., this"},
      {"seven eleven", "7-eleven"},
      {"seven eleven stores", "7-eleven stores"},
      {"mister dao", "mr. dao"},
      {"r t x", "RTX"},
      {"cat five e", "CAT5e"},
      {"p c i e x eight", "PCIe x8"},
      {"buy r t x now", std::nullopt},
      // Whole words only: a phrase inside a longer word stays.
      {"saintly", std::nullopt},
      {"misterious doctors", std::nullopt},
      {"hello", std::nullopt},
  };
  expectTaggerCases(tagWhitelist, cases);
}

TEST(WhitelistTest, CapitalisesANonAsciiReplacementPosition) {
  EXPECT_EQ(tagWhitelist("Ünd doctor"), "Ünd dr.");
  EXPECT_EQ(tagWhitelist("ÄÖ Doctor x"), "ÄÖ Dr. x");
}

TEST(PunctuationTest, NamesWholeMarks) {
  const TaggerCase cases[] = {
      {"question mark", "?"},
      {"Question Mark", "?"},
      {"ellipsis", "..."},
      {"back slash", "\\"},
      {"pipe", "|"},
      {" comma ", ","},
      {"question mark please", std::nullopt},
      {"", std::nullopt},
  };
  expectTaggerCases(tagPunctuation, cases);
}

TEST(PunctuationTest, InsideASentenceALoneDotIsAWord) {
  const TaggerCase cases[] = {
      {"dot", std::nullopt},
      {"Dot", std::nullopt},
      {"period", "."},
      {"comma", ","},
  };
  expectTaggerCases(tagPunctuationInSentence, cases);
}

}  // namespace
}  // namespace tavrin::itn
