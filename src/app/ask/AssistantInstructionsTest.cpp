#include <gtest/gtest.h>

#include "app/account/Account.h"
#include "app/ask/AskLoopbackBackend.h"
#include "app/ask/AssistantInstructions.h"
#include "foundation/Json.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using testing::AskLoopbackBackend;
using testing::kAskInstructionsPath;
using testsupport::ScriptedResponse;
using Slot = app::AssistantInstructionSlot;

const std::string kInstructionSaved =
    R"({"contractVersion":"assistant-instructions-v1","instruction":{"scopeType":"context","scopeKey":"email",)"
    R"("content":"x","updatedAt":"2026-01-01T00:00:00Z"}})";

std::string instructionsAnswer(std::string_view items) {
  return R"({"contractVersion":"assistant-instructions-v1","instructions":[)" + std::string(items) + "]}";
}

std::string instructionItem(std::string_view scopeType, std::string_view scopeKey, std::string_view content) {
  return R"({"scopeType":")" + std::string(scopeType) + R"(","scopeKey":")" + std::string(scopeKey) +
         R"(","content":")" + std::string(content) + R"(","updatedAt":"2026-01-01T00:00:00Z"})";
}

struct AssistantInstructionsFixture : ::testing::Test {
  AssistantInstructionsFixture() {
    backend.server.route("PUT", kAskInstructionsPath, [this](const testsupport::CapturedRequest& request) {
      saved.push_back(foundation::Json::parse(request.body));
      return putStatus == 200 ? ScriptedResponse::ok(kInstructionSaved)
                              : ScriptedResponse::withStatus(putStatus, R"({"message":"no"})");
    });
  }

  // Lets the debounce pass and the saves it started finish.
  void settle() {
    backend.kit.main.advance(1s);
    backend.pumpUntil(
        [&] { return backend.requestCount("PUT", kAskInstructionsPath) == saved.size() && idle(); });
  }
  bool idle() {
    for (const auto& [slot, task] : backend.state->assistantInstructions().assistantInstructionSaveTasks())
      if (!task.isDone()) return false;
    return true;
  }
  void load(std::string answer) {
    backend.server.route("GET", kAskInstructionsPath, ScriptedResponse::ok(std::move(answer)));
    auto task = runtime::spawn(
        backend.kit.main,
        backend.state->assistantInstructions().loadAssistantInstructions("session_state_applied"));
    EXPECT_TRUE(backend.pumpUntil([&] { return task.isDone(); }));
  }
  std::optional<std::string> stored(Slot slot) {
    return backend.kit.defaults().string(ask::slotInfo(slot).defaultsKey);
  }

  AskLoopbackBackend backend;
  std::vector<foundation::Json> saved;
  int putStatus = 200;
};

TEST_F(AssistantInstructionsFixture, EditsAreCutDebouncedAndSavedPerSlot) {
  auto& state = *backend.state;
  state.assistantInstructions().updateAssistantEmailInstructions("Sign");
  backend.kit.main.advance(200ms);
  state.assistantInstructions().updateAssistantEmailInstructions("Sign as");
  backend.kit.main.advance(200ms);
  state.assistantInstructions().updateAssistantEmailInstructions(std::string(8001, 'a'));
  state.assistantInstructions().updateAssistantMessagingInstructions("Be brief");
  backend.kit.main.advance(700ms);
  EXPECT_TRUE(saved.empty());
  settle();

  ASSERT_EQ(saved.size(), 2U);
  EXPECT_EQ(state.assistantInstructions().assistantEmailInstructions.get(), std::string(8000, 'a'));
  EXPECT_EQ(stored(Slot::email), std::string(8000, 'a'));
  for (const auto& body : saved) {
    EXPECT_EQ(body.at("contractVersion").get<std::string>(), "assistant-instructions-v1");
    EXPECT_EQ(body.at("scopeType").get<std::string>(), "context");
    if (body.at("scopeKey").get<std::string>() == "email")
      EXPECT_EQ(body.at("content").get<std::string>(), std::string(8000, 'a'));
    else
      EXPECT_EQ(body.at("content").get<std::string>(), "Be brief");
  }
  // The same text again writes nothing and sends nothing.
  state.assistantInstructions().updateAssistantEmailInstructions(std::string(8000, 'a'));
  settle();
  EXPECT_EQ(saved.size(), 2U);
}

TEST_F(AssistantInstructionsFixture, ARejectedTokenIsRetriedOnceThenTheFailureIsLogged) {
  putStatus = 401;
  backend.state->assistantInstructions().updateAssistantGlobalInstructions("Use British spelling");
  settle();
  ASSERT_EQ(saved.size(), 2U);
  EXPECT_EQ(saved[0].at("scopeType").get<std::string>(), "global");
  EXPECT_EQ(saved[0].at("scopeKey").get<std::string>(), "writing");
  const auto failed = backend.kit.records("assistant.instructions.save_failed");
  ASSERT_EQ(failed.size(), 1U);
  EXPECT_EQ(failed[0].metadata.at("scope"), "global_writing");
  EXPECT_EQ(backend.state->assistantInstructions().assistantGlobalInstructions.get(), "Use British spelling");
}

TEST_F(AssistantInstructionsFixture, ALoadFillsEverySlotAndSendsNothingBack) {
  backend.state->assistantInstructions().applyLoadedAssistantInstructions("stale", Slot::messaging);
  load(instructionsAnswer(instructionItem("tool", "writing", "not general") + "," +
                          instructionItem("global", "writing", "General rules") + "," +
                          instructionItem("context", "email", "Sign as Ada") + "," +
                          instructionItem("context", "email", "second email")));
  auto& state = *backend.state;
  EXPECT_EQ(state.assistantInstructions().assistantGlobalInstructions.get(), "General rules");
  EXPECT_EQ(state.assistantInstructions().assistantEmailInstructions.get(), "Sign as Ada");
  EXPECT_EQ(state.assistantInstructions().assistantMessagingInstructions.get(), "");
  EXPECT_EQ(stored(Slot::messaging), std::optional<std::string>(""));
  const auto loaded = backend.kit.records("assistant.instructions.loaded");
  ASSERT_EQ(loaded.size(), 1U);
  EXPECT_EQ(loaded[0].metadata.at("trigger"), "session_state_applied");
  EXPECT_EQ(loaded[0].metadata.at("instructionCount"), "4");
  settle();
  EXPECT_TRUE(saved.empty());
}

TEST_F(AssistantInstructionsFixture, AFailedLoadLeavesTheTextsAlone) {
  backend.state->assistantInstructions().applyLoadedAssistantInstructions("mine", Slot::email);
  backend.server.route("GET", kAskInstructionsPath, ScriptedResponse::withStatus(500, "down"));
  auto task =
      runtime::spawn(backend.kit.main,
                     backend.state->assistantInstructions().loadAssistantInstructions("network_reachable"));
  EXPECT_TRUE(backend.pumpUntil([&] { return task.isDone(); }));
  EXPECT_EQ(backend.state->assistantInstructions().assistantEmailInstructions.get(), "mine");
  const auto failed = backend.kit.records("assistant.instructions.load_failed");
  ASSERT_EQ(failed.size(), 1U);
  EXPECT_EQ(failed[0].metadata.at("trigger"), "network_reachable");
}

TEST_F(AssistantInstructionsFixture, AnEditTheBackendHasNotAcceptedSurvivesALoadAndIsSavedAgain) {
  putStatus = 500;
  backend.state->assistantInstructions().updateAssistantEmailInstructions("My local edit");
  settle();
  ASSERT_EQ(saved.size(), 1U);

  putStatus = 200;
  load(instructionsAnswer(instructionItem("context", "email", "Older server text")));
  EXPECT_EQ(backend.state->assistantInstructions().assistantEmailInstructions.get(), "My local edit");
  EXPECT_EQ(stored(Slot::email), std::optional<std::string>("My local edit"));
  settle();
  ASSERT_EQ(saved.size(), 2U);
  EXPECT_EQ(saved[1].at("content").get<std::string>(), "My local edit");

  // Accepted now: the next load replaces it.
  load(instructionsAnswer(instructionItem("context", "email", "Edited elsewhere")));
  EXPECT_EQ(backend.state->assistantInstructions().assistantEmailInstructions.get(), "Edited elsewhere");
}

// Signing out drops edits the account never received: the pending save is not sent, and the
// next account's load fills the slot instead of receiving the old account's text.
TEST_F(AssistantInstructionsFixture, SigningOutDiscardsUnsavedEditsInsteadOfSavingThemIntoTheNextAccount) {
  auto& state = *backend.state;
  putStatus = 500;
  state.assistantInstructions().updateAssistantEmailInstructions("Rejected edit");
  settle();
  putStatus = 200;
  state.assistantInstructions().updateAssistantGlobalInstructions("Pending edit");
  const auto sentBefore = saved.size();
  auto signOut = runtime::spawn(backend.kit.main, Account::signOutAccount(testing::accountOf(backend.state)));
  ASSERT_TRUE(backend.pumpUntil([&] { return signOut.isDone(); }));
  EXPECT_EQ(state.assistantInstructions().assistantEmailInstructions.get(), "");
  EXPECT_EQ(state.assistantInstructions().assistantGlobalInstructions.get(), "");
  settle();
  EXPECT_EQ(saved.size(), sentBefore) << "a pending save went out after the sign-out";

  backend.signIn();
  load(instructionsAnswer(instructionItem("context", "email", "Next account's text")));
  EXPECT_EQ(state.assistantInstructions().assistantEmailInstructions.get(), "Next account's text");
  EXPECT_EQ(state.assistantInstructions().assistantGlobalInstructions.get(), "");
  settle();
  EXPECT_EQ(saved.size(), sentBefore);
}

}  // namespace
}  // namespace tavrin::app
