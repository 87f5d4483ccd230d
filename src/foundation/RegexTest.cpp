#include "foundation/Regex.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::foundation {
namespace {

std::vector<std::string> matchedTexts(const Regex& regex, std::string_view text) {
  std::vector<std::string> out;
  for (const auto& match : regex.findAll(text)) out.emplace_back(match.text(text));
  return out;
}

TEST(RegexTest, ReportsRangesInBytesAndUtf16Units) {
  const std::string text = "\xF0\x9F\x98\x80 ab \xC3\xA9 ab";  // 😀 ab é ab
  const auto matches = Regex("ab").findAll(text);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].whole().bytes, (TextRange{5, 2}));
  EXPECT_EQ(matches[0].whole().utf16, (TextRange{3, 2}));
  EXPECT_EQ(matches[1].whole().bytes, (TextRange{11, 2}));
  EXPECT_EQ(matches[1].whole().utf16, (TextRange{8, 2}));
}

TEST(RegexTest, FollowsIcuSemantics) {
  struct Case {
    std::string_view pattern;
    Regex::Options options;
    std::string_view text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {R"(\b(?:new|next)\s+paragraph\b|\bparagraph\s+break\b)",
       {.caseInsensitive = true},
       "Okay New\u00A0Paragraph then paragraphs, PARAGRAPH break",
       {"New\u00A0Paragraph", "PARAGRAPH break"}},
      {R"(\[\[TAVRIN_[A-Z]+_\d+\]\])",
       {},
       "x [[TAVRIN_URL_0]] [[TAVRIN_url_1]] [[TAVRIN_EMAIL_12]]",
       {"[[TAVRIN_URL_0]]", "[[TAVRIN_EMAIL_12]]"}},
      {R"(\d+)", {}, "r\xD9\xA3\xD9\xA4 7", {"\xD9\xA3\xD9\xA4", "7"}},  // Arabic-Indic digits are digits
      {R"((?<![\p{L}\p{N}_])caf\x{E9}(?![\p{L}\p{N}_]))",
       {.caseInsensitive = true},
       "CAF\xC3\x89, cafés, _caf\xC3\xA9",
       {"CAF\xC3\x89"}},
      {R"(\n{2,})", {}, "a\n\nb\nc\n\n\n", {"\n\n", "\n\n\n"}},
      {"^b", {.multiline = true}, "a\nb", {"b"}},
      {"a.b", {.dotAll = true}, "a\nb", {"a\nb"}},
      {"a.b", {}, "a\nb", {}},
      {"x*", {}, "ab", {"", "", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchedTexts(Regex(c.pattern, c.options), c.text), c.expected) << c.pattern;
  }
}

TEST(RegexTest, MatchesWholeTextOrAnywhere) {
  const Regex digits(R"(\d+)");
  EXPECT_TRUE(digits.matches("123"));
  EXPECT_FALSE(digits.matches("123a"));
  EXPECT_TRUE(digits.contains("a123"));
  EXPECT_FALSE(digits.contains("abc"));
  const auto first = digits.firstMatch("ab 12 34");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text("ab 12 34"), "12");
  EXPECT_FALSE(digits.firstMatch("none"));
}

TEST(RegexTest, LeavesGroupsThatDidNotTakePartEmpty) {
  const auto match = Regex("(a)|(b)").firstMatch("b");
  ASSERT_TRUE(match);
  ASSERT_EQ(match->groups.size(), 3u);
  EXPECT_FALSE(match->groups[1]);
  EXPECT_EQ(match->text("b", 1), "");
  EXPECT_EQ(match->text("b", 2), "b");
  EXPECT_EQ(match->text("b", 7), "");
}

TEST(RegexTest, ReplacesWithTemplates) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    std::string_view replacement;
    std::string_view expected;
  };
  const Case cases[] = {
      {"([a-z0-9])([A-Z])", "camelCaseID9X", "$1 $2", "camel Case ID9 X"},
      {R"([_\-\./]+)", "a_b-.c/d", " ", "a b c d"},
      {R"((?<word>\w+)@)", "me@ you@", "<${word}>", "<me> <you>"},
      {"o", "foo", R"(\$)", "f$$"},
      {"z", "\xC3\xA9t\xC3\xA9", "-", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Regex(c.pattern).replaceAll(c.text, c.replacement), c.expected) << c.pattern;
  }
  EXPECT_THROW(Regex("a").replaceAll("a", "$3"), std::invalid_argument);
}

TEST(RegexTest, ReplacesWithComputedText) {
  const std::set<std::string, std::less<>> nonSpeech = {"MUSIC"};
  const Regex tag(R"(\s*\[([A-Z_]+)\]\s*)");
  const std::string text = "hello [MUSIC] world [NOTE]x [Music]";
  const auto result = tag.replaceAll(text, [&](const RegexMatch& match, std::string_view searched) {
    return nonSpeech.contains(match.text(searched, 1)) ? std::string(" ") : std::string(match.text(searched));
  });
  EXPECT_EQ(result, "hello world [NOTE]x [Music]");
}

TEST(RegexTest, EscapesLiteralText) {
  const std::string phrase = "c++ (v1.0)? $5 [x] a|b \\d \xC3\xA9";
  const auto regex = Regex::compile(Regex::escape(phrase));
  ASSERT_TRUE(regex);
  EXPECT_TRUE(regex->matches(phrase));
  EXPECT_FALSE(regex->contains("cc (v1x0) $5 [x] a|b \\d \xC3\xA9"));
}

TEST(RegexTest, RejectsInvalidPatterns) {
  EXPECT_FALSE(Regex::compile("(unclosed"));
  EXPECT_FALSE(Regex::compile("(unclosed"));  // the failure is cached too
  EXPECT_FALSE(Regex::compile(R"(\k)"));
  EXPECT_THROW(Regex("[z-a]"), std::invalid_argument);
}

TEST(RegexTest, SearchesIllFormedTextAsReplacementCharacters) {
  const std::string text =
      "\xFF"
      "ab\xE2\x82";
  const auto matches = Regex("ab").findAll(text);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].whole().bytes, (TextRange{1, 2}));
  EXPECT_EQ(matches[0].whole().utf16, (TextRange{1, 2}));
  EXPECT_EQ(Regex("ab").replaceAll(text, "X"), "\xEF\xBF\xBDX\xEF\xBF\xBD");
  EXPECT_EQ(Regex("\\x{FFFD}").findAll(text).size(), 2u);
}

TEST(RegexTest, SharesOneCompiledPatternAcrossCopies) {
  const Regex first("shared");
  const Regex copy = first;
  const auto again = Regex::compile("shared");
  ASSERT_TRUE(again);
  EXPECT_TRUE(copy.contains("a shared thing"));
  EXPECT_TRUE(again->contains("shared"));
}

}  // namespace
}  // namespace tavrin::foundation
