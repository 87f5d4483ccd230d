#include "itn/Normalizer.h"

#include <gtest/gtest.h>

#include "foundation/Utf16Text.h"
#include "itn/CustomRules.h"

namespace tavrin::itn {
namespace {

struct ModeCase {
  std::string_view spoken;
  std::string_view written;
};

TEST(NormalizeTest, FirstTaggerInWholeTextOrderDecides) {
  const ModeCase cases[] = {
      {"", ""},
      {" \t\n ", ""},
      {"  twenty one  ", "21"},
      {"hello   big\tworld", "hello   big\tworld"},
      {"a hundred", "a100"},             // spelled word before cardinal
      {"seven thirty", "07:30"},         // time before telephone
      {"nineteen ninety nine", "1999"},  // date
      {"five dollars", "$5"},            // money
      {"five kilometers", "5 km"},       // measure
      {"three point one four", "3.14"},  // decimal
      {"five five five one two three four", "555-1234"},
      {"john at example dot com", "john@example.com"},
      {"twenty first", "21st"},
      {"question mark", "?"},
      {"mister dao", "mr. dao"},
      {"one million two hundred thousand", "1200000"},
      {"I have five apples", "I have five apples"},
      {"g t x ten eighty", "GTX 1080"},
      {"model a one", "model a 1"},
      {"call five five five one two three four", "call 555-1234"},
      // Expressions side by side are written one by one, and no word is lost.
      {"nine ninety eight percent", "9 98 %"},
      {"twenty twenty", "20 20"},
      {"ten twenty", "10 20"},
      {"ten eighty", "10 80"},
  };
  for (const auto& row : cases) EXPECT_EQ(normalize(row.spoken), row.written) << row.spoken;
}

TEST(NormalizeSentenceTest, TagsLongestChangedSpans) {
  const ModeCase cases[] = {
      {"", ""},
      {"   ", ""},
      {"Hello,   there\tfriend", "Hello, there friend"},
      {"i have five apples", "i have 5 apples"},
      {"I have five apples", "I have 5 apples"},
      {"we met at seven thirty p m yesterday", "we met at 07:30 p.m. yesterday"},
      {"it costs five dollars and twenty cents", "it costs $5.20"},
      {"the second one", "the 2nd 1"},
      {"one million two hundred thousand people", "1200000 people"},
      {"visit example dot com today", "visit example.com today"},
      {"i saw a dot on the map", "i saw a dot on the map"},
      {"my pin is one two three four", "my pin is one two three four"},
      {"call at one two", "call at 01:02"},
      // A whitelist phrase decides its whole span, numbers in it included.
      {"doctor smith has twenty one cats", "dr. smith has twenty one cats"},
      {"model a one is here", "model 1 is here"},
      {"one hundred twenty three thousand four", "123 thousand 4"},
      // Five words are never given to the cardinal tagger; shorter spans are.
      {"one hundred and twenty three", "120 3"},
      {"add a comma here", "add a , here"},
  };
  for (const auto& row : cases) EXPECT_EQ(normalizeSentence(row.spoken), row.written) << row.spoken;
}

// Sentence mode skips a tagger where its phrase cannot start; these spans start with a word
// that opens a phrase only in an unusual way, and must still be tagged.
TEST(NormalizeSentenceTest, UnusualOpeningWordsStillReachTheirTagger) {
  const ModeCase cases[] = {
      {"it was fivethousand", "it was 5 thousand"},           // a scale written onto a number
      {"meet at fivegmt", "meet at 05:00 gmt"},               // a zone written onto the hour
      {"meet at fiveg m t", "meet at 05:00 gmt"},             // the start of a spelled zone
      {"back in the nineteennineties", "back in the 1990s"},  // a decade written onto its century
      {"FIVE Dollars please", "$5 please"},                   // capitals
      {"Point five meters", ".5 m"},
      {"half past TEN", "10:30"},
      {"question mark", "?"},
      {"İ five dollars", "İ $5"},  // a word that is not ASCII
  };
  for (const auto& row : cases) EXPECT_EQ(normalizeSentence(row.spoken), row.written) << row.spoken;
}

TEST(NormalizeSentenceTest, SpanLimitBoundsWhatIsReadTogether) {
  EXPECT_EQ(normalizeSentence("twenty one", 0), "20 1");
  EXPECT_EQ(normalizeSentence("twenty one", 1), "20 1");
  EXPECT_EQ(normalizeSentence("twenty one", 2), "21");
  EXPECT_EQ(normalizeSentence("one two three four five six", 16), "one two three four five six");
}

// A whitelist phrase decides a whole span, so a bound past the longest span a tagger can
// use would only let it swallow more words, at a cost that grows with the bound.
TEST(NormalizeSentenceTest, SpanBoundStopsAtTheLongestUsableSpan) {
  EXPECT_EQ(usableSpan(0), 1u);
  EXPECT_EQ(usableSpan(kLongestTaggerSpan), kLongestTaggerSpan);
  EXPECT_EQ(usableSpan(UINT32_MAX), kLongestTaggerSpan);
  std::string text;
  for (int i = 0; i < 40; ++i) text += "five apples ";
  text += "doctor smith";
  const std::string bounded = normalizeSentence(text, kLongestTaggerSpan);
  EXPECT_EQ(normalizeSentence(text, 1'000'000), bounded);
  EXPECT_TRUE(bounded.starts_with("5 apples 5 apples")) << bounded;
  EXPECT_TRUE(bounded.ends_with("five apples dr. smith")) << bounded;
}

class CustomRuleNormalizeTest : public ::testing::Test {
 protected:
  void TearDown() override { clearCustomRules(); }
};

TEST_F(CustomRuleNormalizeTest, RulesComeFirstInBothModes) {
  addCustomRule("Hello World", "Hello, World!");
  EXPECT_EQ(normalize("hello world"), "Hello, World!");
  EXPECT_EQ(normalize("  HELLO WORLD "), "Hello, World!");
  EXPECT_EQ(normalizeSentence("say hello world now"), "say Hello, World! now");
}

TEST_F(CustomRuleNormalizeTest, UnchangedOrEmptyRuleAnswerBlocksLowerTaggersInSentences) {
  addCustomRule("twenty one", "twenty one");
  addCustomRule("blank", "");
  addCustomRule("spaced", " spaced ");
  EXPECT_EQ(normalizeSentence("twenty one"), "20 1");
  EXPECT_EQ(normalizeSentence("a blank page"), "a blank page");
  EXPECT_EQ(normalizeSentence("spaced out"), "spaced out");
  EXPECT_EQ(normalize("blank"), "");
  addCustomRule("", "nothing");
  EXPECT_EQ(normalize("   "), "nothing");
}

TEST_F(CustomRuleNormalizeTest, ALongRuleWidensTheSpanBound) {
  std::string spoken;
  for (std::uint32_t i = 0; i <= kLongestTaggerSpan; ++i) spoken += i == 0 ? "la" : " la";
  addCustomRule(spoken, "song");
  EXPECT_EQ(usableSpan(UINT32_MAX), kLongestTaggerSpan + 1);
  EXPECT_EQ(normalizeSentence("sing " + spoken, 1000), "sing song");
  clearCustomRules();
  EXPECT_EQ(usableSpan(UINT32_MAX), kLongestTaggerSpan);
}

TEST_F(CustomRuleNormalizeTest, SpacingDecidesWhereARuleMatches) {
  addCustomRule("big  cat", "BigCat");
  addCustomRule(" padded", "Padded");
  EXPECT_EQ(normalize("big  cat"), "BigCat");
  EXPECT_EQ(normalizeSentence("a big  cat"), "a big cat");
  EXPECT_EQ(normalize("padded"), "padded");
}

// Word salad from every tagger's vocabulary, with characters whose lower-case form has
// another length: no text may make either mode throw or write invalid UTF-8.
TEST(NormalizeRobustnessTest, AnyWordSaladGivesValidText) {
  static constexpr std::string_view kVocabulary[] = {"one",      "Two",      "twenty",
                                                     "hundred",  "thousand", "sextillion",
                                                     "point",    "minus",    "oh",
                                                     "o",        "double",   "triple",
                                                     "dot",      "at",       "AT",
                                                     "slash",    "colon",    "ssn",
                                                     "SSN",      "plus",     "dollars",
                                                     "dollar",   "cents",    "and",
                                                     "yen",      "billion",  "p",
                                                     "m",        "P",        "M",
                                                     "a",        "d",        "b",
                                                     "c",        "g",        "t",
                                                     "x",        "quarter",  "past",
                                                     "to",       "o'clock",  "the",
                                                     "of",       "july",     "first",
                                                     "nineties", "square",   "cubic",
                                                     "per",      "hour",     "meters",
                                                     "kilo",     "watt",     "hours",
                                                     "İ",        "ẞ",        "ΣΑΣ",
                                                     "Doctor",   "mister",   ",",
                                                     "?",        "e s t",    "PST",
                                                     "İST",      "BİLLİON",  "\u00a0",
                                                     "日本",     "minutes",  "in the evening"};
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    const std::uint32_t words = 1 + next() % 9;
    for (std::uint32_t i = 0; i < words; ++i) {
      if (i > 0) text.push_back(' ');
      text.append(kVocabulary[next() % std::size(kVocabulary)]);
    }
    std::string whole, sentence;
    ASSERT_NO_THROW(whole = normalize(text)) << text;
    ASSERT_NO_THROW(sentence = normalizeSentence(text, next() % 6)) << text;
    EXPECT_TRUE(foundation::isValidUtf8(whole)) << text;
    EXPECT_TRUE(foundation::isValidUtf8(sentence)) << text;
  }
}

}  // namespace
}  // namespace tavrin::itn
