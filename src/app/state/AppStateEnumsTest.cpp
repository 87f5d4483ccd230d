#include "app/state/AppStateEnums.h"

#include <gtest/gtest.h>

#include "app/state/TavrinAccountResumeHint.h"
#include "foundation/DateForms.h"

namespace tavrin::app {
namespace {

using foundation::JsonDecodingError;

TEST(AppStateEnumsTest, AskModelSourceAcceptsItsOlderNamesAndWritesOnlyOne) {
  for (const char* text : {"commandSpecific", "defaultModel", "sharedFormatting"}) {
    EXPECT_EQ(commandModeModelSourceFromStoredValue(text), CommandModeModelSource::commandSpecific) << text;
    const auto decoded = foundation::decodeJson<CommandModeModelSource>("\"" + std::string(text) + "\"");
    EXPECT_EQ(foundation::encodeJson(decoded), "\"commandSpecific\"");
  }
  EXPECT_EQ(commandModeModelSourceFromStoredValue("DefaultModel"), std::nullopt);
  try {
    foundation::decodeJson<CommandModeModelSource>("\"DefaultModel\"");
    FAIL() << "a capitalised name decoded";
  } catch (const JsonDecodingError& error) {
    EXPECT_EQ(error.detail(), "Unsupported CommandModeModelSource value: DefaultModel");
  }
}

TEST(AppStateEnumsTest, InstructionSlotsKeepTheirKeys) {
  EXPECT_EQ(defaultsKey(AssistantInstructionSlot::globalWriting), "assistantInstructions.globalWriting");
  EXPECT_EQ(defaultsKey(AssistantInstructionSlot::email), "assistantInstructions.context.email");
  EXPECT_EQ(defaultsKey(AssistantInstructionSlot::messaging), "assistantInstructions.context.messaging");
}

class ResumeHintTest : public ::testing::Test {
 protected:
  void store(std::string_view text) {
    defaults.setData(TavrinAccountResumeHint::kDefaultsKey,
                     foundation::UserDefaultsData(text.begin(), text.end()));
  }
  foundation::InMemoryUserDefaults defaults;
};

TEST_F(ResumeHintTest, RoundTripsThroughTheDefaultsWithIsoDatesAndNoAbsentKeys) {
  const TavrinAccountResumeHint hint{"acct-1", "a@example.com", std::nullopt,
                                     *foundation::parseIso8601Seconds("2026-03-01T08:05:09Z")};
  hint.save(defaults);
  const auto data = defaults.data(TavrinAccountResumeHint::kDefaultsKey);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->begin(), data->end()),
            R"({"accountID":"acct-1","email":"a@example.com","lastSeenAt":"2026-03-01T08:05:09Z"})");
  EXPECT_EQ(TavrinAccountResumeHint::load(defaults), hint);
}

TEST_F(ResumeHintTest, ExtraKeysAreIgnoredAndBrokenDataIsNoHint) {
  store(R"({"accountID":"a","email":"e","displayName":"D","lastSeenAt":"2026-03-01T08:05:09Z","extra":1})");
  const auto hint = TavrinAccountResumeHint::load(defaults);
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->displayName, "D");
  for (std::string_view broken : {R"({"accountID":"a"})", "not json",
                                  R"({"accountID":"a","email":"e",)"
                                  R"("lastSeenAt":"yesterday"})"}) {
    store(broken);
    EXPECT_EQ(TavrinAccountResumeHint::load(defaults), std::nullopt) << broken;
  }
  defaults.remove(TavrinAccountResumeHint::kDefaultsKey);
  EXPECT_EQ(TavrinAccountResumeHint::load(defaults), std::nullopt);
}

}  // namespace
}  // namespace tavrin::app
