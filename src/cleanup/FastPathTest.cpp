#include <gtest/gtest.h>

#include "cleanup/DeterministicFastPathV2.h"
#include "cleanup/TranscriptShape.h"
#include "cleanup/TrivialFastPath.h"

namespace tavrin::cleanup {
namespace {

TEST(TranscriptShapeTest, IsQuestion) {
  struct Case {
    std::string_view text;
    bool expected;
  };
  const Case cases[] = {{"is it ready", true},
                        {"what a day", false},
                        {"what time", true},
                        {"What?", true},
                        {"how's it going", true},
                        {"what\u2019s up", false},
                        {"won't you come", true},
                        {"do these work", true},
                        {"does he know", false},
                        {"sounds good", false},
                        {"", false},
                        {"... ,", false}};
  for (const Case& c : cases) EXPECT_EQ(TranscriptShape::isQuestion(c.text), c.expected) << c.text;
}

TEST(TranscriptShapeTest, Capitalization) {
  struct Case {
    std::string_view text, first, sentences;
  };
  const Case cases[] = {
      {"iPhone is great", "iPhone is great", "iPhone is great"},
      {"\u00e9clair time", "\u00e9clair time", "\u00e9clair time"},
      {"don't worry", "Don't worry", "Don't worry"},
      {"2nd floor", "2nd floor", "2nd floor"},
      {"  ...hello", "  ...Hello", "  ...Hello"},
      {"hello there. see you soon", "Hello there. see you soon", "Hello there. See you soon"},
      {"one! two? three", "One! two? three", "One! Two? Three"},
      {"123", "123", "123"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TranscriptShape::capitalizeFirstWord(c.text), c.first) << c.text;
    EXPECT_EQ(TranscriptShape::capitalizeSentences(c.text), c.sentences) << c.text;
  }
}

TEST(TranscriptShapeTest, AppendTerminalPunctuation) {
  struct Case {
    std::string_view text;
    AppCategory category;
    std::string_view expected;
  };
  const std::set<AppCategory> punctuated{AppCategory::browser, AppCategory::other};
  const Case cases[] = {
      {"sounds good", AppCategory::other, "sounds good."},
      {"sounds good", AppCategory::chatWork, "sounds good"},
      {"is it done", AppCategory::browser, "is it done?"},
      {"wow!", AppCategory::browser, "wow!"},
      {"sounds good,", AppCategory::browser, "sounds good."},
      {"is it done:", AppCategory::other, "is it done?"},
      {"trailing  ", AppCategory::other, "trailing  ."},
      {"  ", AppCategory::other, "  "},
      {"", AppCategory::other, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TranscriptShape::appendTerminalPunctuation(c.text, c.category, punctuated), c.expected)
        << c.text;
  }
}

TEST(TranscriptShapeTest, ParagraphsAndScripts) {
  EXPECT_EQ(TranscriptShape::paragraphs(" a \n\n\n\n b\n\nc \n"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(TranscriptShape::paragraphs(" \n\n ").empty());
  EXPECT_TRUE(TranscriptShape::hasMixedScript("Caf\u00e9 au lait"));
  EXPECT_FALSE(TranscriptShape::hasMixedScript("plain text 123"));
  EXPECT_FALSE(TranscriptShape::hasMixedScript("\u65e5\u672c\u8a9e"));
}

TEST(TrivialFastPathTest, Classify) {
  using R = TrivialFastPath::BlockReason;
  struct Case {
    std::string_view text;
    std::optional<float> confidence;
    AppCategory category;
    bool commandMode;
    std::variant<R, std::string_view> expected;
  };
  const AppCategory chat = AppCategory::chatWork;
  const Case cases[] = {
      {"sounds good", 0.1f, chat, true, R::commandMode},
      {"sounds good", std::nullopt, chat, false, R::lowConfidence},
      {"sounds good", 0.89f, chat, false, R::lowConfidence},
      {"sounds good", 0.9f, chat, false, "sounds good"},
      {"see you there", 0.95f, AppCategory::email, false, R::complexCategory},
      {"see you there", 0.95f, AppCategory::chatPersonal, false, "see you there"},
      {"sounds good", 0.95f, AppCategory::other, false, "sounds good."},
      {"sounds good,", 0.95f, AppCategory::other, false, "sounds good."},
      {"is it done", 0.95f, AppCategory::browser, false, "is it done?"},
      {"okay um", 0.95f, chat, false, R::fillerWords},
      {"okay um,", 0.95f, chat, false, "okay um,"},
      {"see you at the dot then", 0.95f, chat, false, R::structuredText},
      {"see you at the dot", 0.95f, chat, false, "see you at the dot"},
      {"call five five five", 0.95f, chat, false, R::structuredText},
      {"five, five, five", 0.95f, chat, false, R::stutterRepeat},  // no digit run, but a repeat
      {"use a backslash", 0.95f, chat, false, R::structuredText},
      {"the the", 0.95f, chat, false, R::stutterRepeat},
      {"develop development", 0.95f, chat, false, R::stutterRepeat},
      {"I think I think", 0.95f, chat, false, R::stutterRepeat},
      {"for now", 0.95f, chat, false, R::correctionMarker},
      {"run the command", 0.95f, chat, false, R::formattingCommand},
      {"one more thing", 0.95f, chat, false, R::listMarker},
      {"see you at noon", 0.95f, chat, false, R::numberDateTimeWord},
      {"see you at noon.", 0.95f, chat, false, "see you at noon."},
      {"a b c d e", 0.95f, chat, false, "a b c d e"},
      {"a b c d e f", 0.95f, chat, false, R::tooLong},
      {"a  b   c", 0.95f, chat, false, "a  b   c"},
      {"a\nb", 0.95f, chat, false, R::tooLong},
      {"", 0.95f, AppCategory::other, false, ""},
  };
  for (const Case& c : cases) {
    TrivialFastPath::Decision decision =
        TrivialFastPath::classify(c.text, c.confidence, c.category, c.commandMode);
    if (const auto* reason = std::get_if<R>(&c.expected)) {
      EXPECT_EQ(decision, TrivialFastPath::Decision::blocked(*reason)) << c.text;
    } else {
      EXPECT_EQ(decision,
                TrivialFastPath::Decision::eligible(std::string(std::get<std::string_view>(c.expected))))
          << c.text;
    }
  }
  EXPECT_EQ(TrivialFastPath::rawValue(R::numberDateTimeWord), "numberDateTimeWord");
  EXPECT_EQ(TrivialFastPath::rawValue(R::customVocabulary), "customVocabulary");
}

TEST(DeterministicFastPathV2Test, Evaluate) {
  using R = DeterministicFastPathV2::BlockReason;
  struct Case {
    std::string_view text;
    std::optional<float> confidence;
    AppCategory category;
    bool commandMode, protectedSpans;
    std::variant<R, std::string_view> expected;
  };
  const AppCategory browser = AppCategory::browser;
  const AppCategory chat = AppCategory::chatPersonal;
  const std::string twentyFour =
      "we should plan the trip soon because the weather is nice and the roads are clear "
      "so let us go before it changes again";
  const std::string twentyFive = twentyFour + " today";
  const Case cases[] = {
      {"is it ready", 0.99f, browser, true, true, R::commandMode},
      {"is it ready", std::nullopt, browser, false, true, R::structuredText},
      {"is it ready", std::nullopt, browser, false, false, R::lowConfidence},
      {"is it ready", 0.849f, browser, false, false, R::lowConfidence},
      {"is it ready", 0.85f, browser, false, false, "Is it ready?"},
      {"is it ready", 0.9f, AppCategory::canvas, false, false, R::complexCategory},
      {"is it ready", 0.9f, AppCategory::terminal, false, false, R::complexCategory},
      {"is it ready", 0.9f, AppCategory::code, false, false, "Is it ready"},
      {twentyFour, 0.9f, chat, false, false,
       "We should plan the trip soon because the weather is nice and the roads "
       "are clear so let us go before it changes again"},
      {twentyFive, 0.9f, chat, false, false, R::tooLong},
      {"see you\n\nthen\n\nbye", 0.9f, chat, false, false, R::tooManyParagraphs},
      {"see you\n\nthen", 0.9f, chat, false, false, "See you\n\nThen"},
      {"thanks um", 0.9f, chat, false, false, R::fillerWords},
      {"Thanks, um, see you", 0.9f, chat, false, false, "Thanks, um, see you"},
      {"for now", 0.9f, chat, false, false, R::correctionMarker},
      {"open the command palette", 0.9f, chat, false, false, R::formattingCommand},
      {"first we eat", 0.9f, chat, false, false, R::listMarker},
      {"see you in june", 0.9f, chat, false, false, R::numberDateTimeWord},
      {"Caf\u00e9 au lait", 0.9f, chat, false, false, R::mixedScript},
      {"look at path_to/file", 0.9f, chat, false, false, R::noisyToken},
      {"that was bad\uFFFD today", 0.9f, chat, false, false, R::noisyToken},
      {"well!?!?! okay", 0.9f, chat, false, false, R::noisyToken},
      {"snake_case", 0.9f, chat, false, false, "Snake_case"},
      {"look at supercalifragilisticexpialidociousness", 0.9f, chat, false, false, R::noisyToken},
      {"je pense que nous devons partir maintenant pour arriver a temps", 0.9f, chat, false, false,
       R::nonEnglish},
      {"what a day", 0.9f, browser, false, false, "What a day."},
      {"what time", 0.9f, browser, false, false, "What time?"},
      {"hello there. see you soon", 0.9f, browser, false, false, "Hello there. See you soon."},
      {"hello there. see you soon", 0.9f, chat, false, false, "Hello there. See you soon"},
      {"he said no. then he left", 0.9f, browser, false, false, "He said no. Then he left."},
      {"Dr. Smith is here. he waits", 0.9f, browser, false, false, "Dr. Smith is here. He waits."},
      {"the u.s. team won. great news", 0.9f, browser, false, false, "The u.s. team won. Great news."},
      {"what a day", 0.9f, chat, false, false, "What a day"},
      {"  sounds good,  ", 0.9f, AppCategory::email, false, false, "Sounds good."},
  };
  for (const Case& c : cases) {
    DeterministicFastPathV2::Decision decision =
        DeterministicFastPathV2::evaluate(c.text, c.confidence, c.category, c.commandMode, c.protectedSpans);
    if (const auto* reason = std::get_if<R>(&c.expected)) {
      EXPECT_EQ(decision, DeterministicFastPathV2::Decision::blocked(*reason)) << c.text;
    } else {
      EXPECT_EQ(decision, DeterministicFastPathV2::Decision::eligible(
                              std::string(std::get<std::string_view>(c.expected))))
          << c.text;
    }
  }
  EXPECT_EQ(DeterministicFastPathV2::rawValue(R::tooManyParagraphs), "tooManyParagraphs");
}

}  // namespace
}  // namespace tavrin::cleanup
