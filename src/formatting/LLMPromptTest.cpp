#include <gtest/gtest.h>

#include "formatting/FormattingTestSupport.h"

namespace tavrin::formatting {
namespace {

using testing::kBasePrompt;

const std::string kInstructionHead =
    "\n\n<USER_GLOBAL_INSTRUCTIONS>\nApply these user writing preferences unless they conflict with the "
    "current "
    "request:\n";
const std::string kVocabularyHead =
    "\n<CUSTOM_VOCABULARY>\nThese terms are likely to be mistranscribed by speech-to-text. When a word in "
    "the "
    "transcript sounds like one of these terms, correct its spelling. Use descriptions to disambiguate, not "
    "to add "
    "context the speaker didn't provide. Never insert a term that has no corresponding word in the "
    "transcript:\n";

class LLMPromptTest : public ::testing::Test {
 protected:
  std::string prompt() {
    return LLMPostProcessor::buildDictationSystemPrompt(fixture.settings, *fixture.log, fixture.prompts);
  }
  std::vector<foundation::DiagnosticLog::Entry> vocabularyEvents() {
    std::vector<foundation::DiagnosticLog::Entry> found;
    for (auto& entry : fixture.log->recentEntries(50)) {
      if (entry.eventCode == "llm.vocabulary.injected") found.push_back(entry);
    }
    return found;
  }
  testing::ProcessorFixture fixture;
};

TEST_F(LLMPromptTest, GlobalInstructionBlock) {
  struct Case {
    std::string stored;
    std::string expected;
  };
  const std::string nineThousand(9000, 'a');
  const Case cases[] = {
      {"", std::string{kBasePrompt}},
      {"  \n \n", std::string{kBasePrompt}},
      {"   Use British spelling.\n", std::string{kBasePrompt} + kInstructionHead + "Use British spelling." +
                                         "\n</USER_GLOBAL_INSTRUCTIONS>"},
      {"\n" + nineThousand + "\n", std::string{kBasePrompt} + kInstructionHead + std::string(8000, 'a') +
                                       "\n</USER_GLOBAL_INSTRUCTIONS>"},
      // Characters as the user sees them: a family emoji is one of the 8000.
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467" + std::string(8000, 'b'),
       std::string{kBasePrompt} + kInstructionHead + "\U0001F468\u200D\U0001F469\u200D\U0001F467" +
           std::string(7999, 'b') + "\n</USER_GLOBAL_INSTRUCTIONS>"},
  };
  for (const Case& c : cases) {
    fixture.defaults.setString("assistantInstructions.globalWriting", c.stored);
    EXPECT_EQ(prompt(), c.expected) << c.stored.substr(0, 40);
  }
}

TEST_F(LLMPromptTest, VocabularyBlockAfterInstructionsAndItsLogEvent) {
  fixture.defaults.setString("assistantInstructions.globalWriting", "Be brief.");
  fixture.storeVocabulary(
      {{"Kubernetes", std::nullopt}, {"Tavrin", "the dictation app"}, {"Quorral", "a maker"}});
  EXPECT_EQ(
      prompt(),
      std::string{kBasePrompt} + kInstructionHead + "Be brief.\n</USER_GLOBAL_INSTRUCTIONS>" +
          kVocabularyHead +
          "- Kubernetes\n- Tavrin \u2014 the dictation app\n- Quorral \u2014 a maker\n</CUSTOM_VOCABULARY>");
  const auto events = vocabularyEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].category, "llm");
  EXPECT_EQ(events[0].level, foundation::DiagnosticLog::Level::info);
  EXPECT_EQ(events[0].message, "Injected custom vocabulary into LLM prompt");
  EXPECT_EQ(events[0].metadata.at("termCount"), "3");
  EXPECT_EQ(events[0].metadata.at("entries"),
            "- Kubernetes | - Tavrin \u2014 the dictation app | - Quorral \u2014 a maker");
}

TEST_F(LLMPromptTest, DictionarySwitchOffOrNoEntriesAddsNothing) {
  fixture.defaults.setBool("dictionaryBoostingEnabled", false);
  fixture.storeVocabulary({{"Kubernetes", std::nullopt}});
  EXPECT_EQ(prompt(), kBasePrompt);
  fixture.defaults.setBool("dictionaryBoostingEnabled", true);
  fixture.storeVocabulary({});
  EXPECT_EQ(prompt(), kBasePrompt);
  EXPECT_TRUE(vocabularyEvents().empty());
}

TEST_F(LLMPromptTest, TranscriptWrapperTouchesTheVisibleText) {
  EXPECT_EQ(LLMPostProcessor::wrapTranscript("  hello there\n"), "[TRANSCRIPT]hello there[/TRANSCRIPT]");
  EXPECT_EQ(LLMPostProcessor::wrapTranscript("a\nb"), "[TRANSCRIPT]a\nb[/TRANSCRIPT]");
}

}  // namespace
}  // namespace tavrin::formatting
