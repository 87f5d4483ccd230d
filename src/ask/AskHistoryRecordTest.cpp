#include "ask/AskHistoryRecord.h"

#include <gtest/gtest.h>

namespace tavrin::ask {
namespace {

using backend::TavrinAskDraftKind;

AssistantTurnAnswerMessage message(std::string user, std::string answer, TavrinAskDraftKind kind) {
  AssistantTurnAnswerMessage m;
  m.userText = std::move(user);
  m.assistantText = std::move(answer);
  m.kind = kind;
  return m;
}

class AskHistoryRecordTest : public testing::Test {
 protected:
  AskHistoryRecordTest() {
    request.utterance = "  reply to her ";
    request.context.emplace();
    request.context->appName = "Evolution";
    request.context->appCategory = "email";
    request.context->selectedText = "Hi";
    response.text = "Hello **Ada**";
    response.kind = TavrinAskDraftKind::answer;
    response.model = "m1";
  }

  backend::TavrinAskDraftRequest request;
  backend::TavrinAskDraftResponse response;
};

TEST_F(AskHistoryRecordTest, ARecordCarriesTheTextItsKindAndTheSessionsDrafts) {
  const std::vector<AssistantTurnAnswerMessage> messages = {
      message("first", " Hello **Ada** ", TavrinAskDraftKind::answer),
      message("second", "", TavrinAskDraftKind::draft),
      message(" shorter ", "Hi Ada", TavrinAskDraftKind::draft),
  };
  const auto record =
      askHistoryRecord({request, response, messages, std::nullopt, std::nullopt, std::nullopt, 41.6});
  ASSERT_TRUE(record);
  EXPECT_EQ(record->text, "Hello **Ada**");
  EXPECT_EQ(record->kind, TavrinAskDraftKind::draft) << "the last message's kind";
  const auto& content = record->content;
  EXPECT_EQ(content.copyText, "Hello **Ada**") << "a draft is copied as it is";
  EXPECT_EQ(content.userText, "shorter");
  EXPECT_EQ(content.draftVersions, (std::vector<std::string>{"Hello **Ada**", "Hi Ada"}));
  EXPECT_EQ(content.askVersions,
            (std::vector<library::ActivityAskVersion>{{"Hello **Ada**", TavrinAskDraftKind::answer},
                                                      {"Hi Ada", TavrinAskDraftKind::draft}}));
  EXPECT_EQ(content.appName, "Evolution");
  EXPECT_EQ(content.appCategory, "email");
  EXPECT_EQ(content.sessionTitle, "Ask");
  EXPECT_EQ(content.model, "m1");
  EXPECT_EQ(content.formatterLatencyMs, 42);
}

TEST_F(AskHistoryRecordTest, GivenTextsAndKindsWinAndBlankTextsRecordNothing) {
  const std::vector<AssistantTurnAnswerMessage> none;
  auto record =
      askHistoryRecord({request, response, none, " Confirmed *text* ", "  ", TavrinAskDraftKind::answer});
  ASSERT_TRUE(record);
  EXPECT_EQ(record->text, "Confirmed *text*");
  EXPECT_EQ(record->content.copyText, "Confirmed text");
  EXPECT_EQ(record->content.userText, "  reply to her ") << "the utterance, untrimmed";
  EXPECT_EQ(record->content.askVersions,
            (std::vector<library::ActivityAskVersion>{{"Confirmed *text*", TavrinAskDraftKind::answer}}));
  EXPECT_EQ(askHistoryRecord({request, response, none})->kind, TavrinAskDraftKind::answer)
      << "the response's kind";
  request.context.reset();
  EXPECT_FALSE(askHistoryRecord({request, response, none})->content.appName);
  EXPECT_FALSE(askHistoryRecord({request, response, none, " \n"}));
}

}  // namespace
}  // namespace tavrin::ask
