#include <gtest/gtest.h>

#include "cleanup/LanguageRecognizer.h"
#include "cleanup/LinkDetector.h"
#include "cleanup/SentenceTokenizer.h"

namespace tavrin::cleanup {
namespace {

std::vector<std::string> sentences(std::string_view text) {
  std::vector<std::string> out;
  for (const text::ByteRange& range : SentenceTokenizer::standard().sentenceRanges(text)) {
    out.emplace_back(foundation::trimmed(text.substr(range.begin, range.size())));
  }
  return out;
}

TEST(SentenceTokenizerTest, SplitsDictatedSentences) {
  using List = std::vector<std::string>;
  struct Case {
    std::string_view text;
    List expected;
  };
  const Case cases[] = {
      {"hello there. see you soon", {"hello there.", "see you soon"}},
      {"Hello there. See you soon.", {"Hello there.", "See you soon."}},
      {"Is it done? yes it is! great", {"Is it done?", "yes it is!", "great"}},
      {"I met Mr. Smith today. he said hi", {"I met Mr. Smith today.", "he said hi"}},
      {"see e.g. the docs", {"see e.g. the docs"}},
      {"pi is 3.14 today", {"pi is 3.14 today"}},
      {"first line\n\nsecond line", {"first line", "second line"}},
      {"no terminal mark", {"no terminal mark"}},
      {"he said no. then he left", {"he said no.", "then he left"}},
      {"it was so. then we went", {"it was so.", "then we went"}},
      {"we chose plan a. then it worked", {"we chose plan a.", "then it worked"}},
      {"Dr. Smith is here. He waits.", {"Dr. Smith is here.", "He waits."}},
      {"Mrs. Jones and Prof. Lee met St. John. They talked.",
       {"Mrs. Jones and Prof. Lee met St. John.", "They talked."}},
      {"Ms. Brown vs. Mr. Green. etc. and so on", {"Ms. Brown vs. Mr. Green.", "etc. and so on"}},
      {"bring pens, paper, etc. and come", {"bring pens, paper, etc. and come"}},
      {"see i.e. the rest", {"see i.e. the rest"}},
      {"the u.s. team won. great news", {"the u.s. team won.", "great news"}},
      {"we meet at 9 a.m. tomorrow and leave at 5 p.m. sharp",
       {"we meet at 9 a.m. tomorrow and leave at 5 p.m. sharp"}},
      {"I saw the Dr.\n\nHe left", {"I saw the Dr.", "He left"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sentences(c.text), c.expected) << c.text;
  EXPECT_TRUE(SentenceTokenizer::standard().sentenceRanges("").empty());
}

TEST(LanguageRecognizerTest, EnglishOrNot) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"is it ready", "en"},
      {"what a day", "en"},
      {"what time", "en"},
      {"hello there. see you soon", "en"},
      {"we should meet tomorrow to discuss the plan", "en"},
      {"je pense que nous devons partir maintenant pour arriver a temps", "fr"},
      {"bonjour", std::nullopt},
      {"asdf qwer zxcv", std::nullopt},
      {"1234", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LanguageRecognizer::standard().dominantLanguage(c.text), c.expected) << c.text;
  EXPECT_EQ(makeLanguageRecognizer("/nonexistent/words")->dominantLanguage("what a day"), std::nullopt);
}

TEST(LinkDetectorTest, LinksAndPhoneNumbers) {
  struct Case {
    std::string_view text;
    bool expected;
  };
  const Case cases[] = {
      {"see https://example.org/a", true}, {"go to www.example.net", true},
      {"visit example.com today", true},   {"call me at 415-555-1212", true},
      {"call +44 20 7946 0958", true},     {"just some words here", false},
      {"version 2.0 is out", false},       {"the year 2024 was long", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinkDetector::standard().containsLinkOrPhoneNumber(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace tavrin::cleanup
