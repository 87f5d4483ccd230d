#include <gtest/gtest.h>

#include "cleanup/DeterministicParagraphSmoother.h"

namespace tavrin::cleanup::DeterministicParagraphSmoother {
namespace {

using Kind = ProtectedParagraphKind;

TEST(ParagraphAnalysisTest, SplitParagraphs) {
  using List = std::vector<std::string>;
  EXPECT_EQ(splitParagraphs("Hello\n\n\n\nWorld"), (List{"Hello", "World"}));
  EXPECT_EQ(splitParagraphs("A\r\n\r\nB"), (List{"A", "B"}));
  EXPECT_EQ(splitParagraphs("A\r\rB"), (List{"A", "B"}));
  EXPECT_EQ(splitParagraphs("  one\ntwo  \n\n three "), (List{"one\ntwo", "three"}));
  EXPECT_TRUE(splitParagraphs(" \n\n\t ").empty());
}

TEST(ParagraphAnalysisTest, LongParagraphKindsAgreeWithTheFullClassification) {
  struct Case {
    std::string_view paragraph;
    std::optional<Kind> expected;
  };
  const Case cases[] = {
      {"- one two three four five six seven eight nine ten eleven twelve", Kind::listItem},
      {"12345678901234567890. one two three four five six seven eight nine ten eleven twelve",
       Kind::listItem},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13", std::nullopt},
      {"[x] one two three four five six seven eight nine ten eleven twelve", Kind::listItem},
      {"• one two three four five six seven eight nine ten eleven twelve", Kind::listItem},
      {"-one two three four five six seven eight nine ten eleven twelve thirteen", std::nullopt},
      {". . . . . . . . . . . thank you", Kind::emailSignOff},
      {". . . . . . . . . . . . . . . . . . . . . . thank you", std::nullopt},
      {"Hi Sam, one two three four five six seven eight nine ten eleven twelve", std::nullopt},
      {"\"one two three four five six seven eight nine ten eleven twelve thirteen\"", std::nullopt},
  };
  for (const Case& c : cases) {
    const int64_t words = wordCount(c.paragraph);
    ASSERT_GT(words, 12) << c.paragraph;
    EXPECT_EQ(classifyProtectedKind(c.paragraph, words), c.expected) << c.paragraph;
    EXPECT_EQ(protectedKindOfLongParagraph(c.paragraph, words), c.expected) << c.paragraph;
  }
}

TEST(ParagraphAnalysisTest, ProtectedKinds) {
  struct Case {
    std::string_view paragraph;
    std::optional<Kind> expected;
  };
  const Case cases[] = {
      {"Thanks,", Kind::emailSignOff},
      {"Best regards!", Kind::emailSignOff},
      {"Thanks,\nJohn", Kind::emailSignOff},
      {"Thanks,\nI will call you tomorrow about it", std::nullopt},
      {"Thanks,\nSo long", std::nullopt},
      {"Hi Anna,", Kind::emailGreeting},
      {"Hi there I wanted to ask you about the plan", std::nullopt},
      {"New paragraph", Kind::explicitParagraphCommand},
      {"New paragraph.", std::nullopt},
      {"- buy milk", Kind::listItem},
      {"1) first", Kind::listItem},
      {"[x] done", Kind::listItem},
      {"-buy", std::nullopt},
      {"Groceries\n- buy milk", std::nullopt},
      {"Please write to me at joe@example.com about the plan today", Kind::structuredContent},
      {"Please write to me at joe@example.com about the plan today and tomorrow too", std::nullopt},
      {"Ticket ABCD-1234 is done", Kind::structuredContent},
      {"it was a two-way street", std::nullopt},
      {"it was a well-known fact", Kind::structuredContent},  // four letters, a hyphen, two more
      {"the state-of-the-art design", Kind::structuredContent},
      {"Call 415-555-1212 later", Kind::structuredContent},
      {"\u201CSounds good\u201D", Kind::quotedLine},
      {"\u201CHello there\u201D", Kind::emailGreeting},
      {"\u201CWe should plan the trip soon because the weather is nice and warm today\u201D", std::nullopt},
      {"Just a normal sentence here.", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(analyzeParagraph(c.paragraph).protectedKind, c.expected) << c.paragraph;
  }
}

TEST(ParagraphAnalysisTest, Measures) {
  ParagraphInfo info = analyzeParagraph("  and then we left\u2026  ");
  EXPECT_EQ(info.trimmed, "and then we left\u2026");
  EXPECT_EQ(info.wordCount, 4);
  EXPECT_EQ(info.characterCount, 17);
  EXPECT_EQ(info.sentenceCount, 1);
  EXPECT_EQ(info.firstWordLowercased, "and");
  EXPECT_TRUE(info.startsLowercase);
  EXPECT_TRUE(info.endsWithContinuationPunctuation);
  EXPECT_FALSE(info.hasStrongTerminalPunctuation);

  ParagraphInfo dots = analyzeParagraph("\"Wait...\nOK\"...");
  EXPECT_TRUE(dots.hasStrongTerminalPunctuation);
  EXPECT_FALSE(dots.endsWithContinuationPunctuation);
  EXPECT_FALSE(dots.startsLowercase);
  EXPECT_EQ(dots.normalizedText, "\"wait... ok\"...");
  EXPECT_EQ(dots.firstWordLowercased, "wait");

  EXPECT_EQ(analyzeParagraph("").firstWordLowercased, std::nullopt);
  EXPECT_EQ(lastNonWhitespaceScalar(" \n "), std::nullopt);
}

TEST(ParagraphAnalysisTest, WordHelpers) {
  using List = std::vector<std::string>;
  EXPECT_EQ(normalizedWords("Hello, (World) -- um!"), (List{"hello", "world", "um"}));
  EXPECT_EQ(contentWords("Hello, um, World"), (List{"hello", "world"}));
  EXPECT_EQ(anchorWords({"Uh,", "The", "--", "Plan."}), (List{"the", "plan"}));
  EXPECT_EQ(splitSentences("  "), List{});
  EXPECT_EQ(splitSentences("one. two! three"), (List{"one.", "two!", "three"}));
}

}  // namespace
}  // namespace tavrin::cleanup::DeterministicParagraphSmoother
