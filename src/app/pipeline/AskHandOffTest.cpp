#include <gtest/gtest.h>

#include <filesystem>

#include "app/ask/Ask.h"
#include "app/ask/AskLoopbackBackend.h"
#include "app/formatting/Formatting.h"
#include "app/formatting/FormattingTestKit.h"
#include "app/pill/PillPresenter.h"
#include "app/pipeline/DictationPipeline.h"
#include "app/pipeline/PipelineTestPaster.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "audio/RecordingBackup.h"
#include "library/history/TranscriptionHistory.h"
#include "testsupport/FileSizeLimit.h"

namespace tavrin::app {
namespace {

using testing::AskLoopbackBackend;
using testing::kAskStreamPath;
using testing::PipelineTestPaster;
using testsupport::ScriptedResponse;
using State = app::State;

constexpr const char* kAskHandOffUtterance = "what is the capital of france";

std::string askHandOffResponse(std::string_view outcome, std::string_view text) {
  return R"({"type":"response","response":{"contractVersion":"compose-draft-v1","turnId":"T",)"
         R"("outcome":")" +
         std::string(outcome) + R"(","operation":"insert","kind":"answer","text":")" + std::string(text) +
         R"(","reason":"ok","issues":[{"code":"tool_disabled"}],"model":"m"}})" + "\n";
}

ScriptedResponse askHandOffStream(std::string body) {
  return ScriptedResponse::ok().streamed({std::move(body)});
}

CaptureIntent askHandOffIntent() {
  CaptureIntent intent;
  intent.action = shortcuts::HotkeyAction::command;
  intent.isCommandMode = true;
  return intent;
}

// A signed-in app state on the loopback backend whose command-mode captures reach Ask.
struct AskHandOffFixture : ::testing::Test {
  AskHandOffFixture()
      : backend("ask-hand-off", [this](testing::AppStateKit& kit) {
          kit.services.transcriber = kit.engine;
          kit.services.vadProcessor = kit.vad;
          kit.services.paster = paster;
        }) {}

  std::filesystem::path backupFolder() const {
    return backend.kit.environment->directories().recordingBackupDirectory();
  }

  // One command-mode capture of `utterance` under epoch 7; returns its backup's id.
  std::string ask(CaptureIntent intent = askHandOffIntent(), std::string utterance = kAskHandOffUtterance) {
    auto& state = *backend.state;
    backend.kit.engine->answers.emplace_back(std::move(utterance));
    const auto samples = testing::pipelineSpeech(16000);
    const auto id = audio::RecordingBackup::save(samples, backupFolder(), backend.kit.main.clock());
    CaptureSessionTestKit::setState(state.captureSession(), State::transcribing);
    CaptureSessionTestKit::progress(state.captureSession()).captureEpoch = 7;
    state.dictationPipeline().launchTranscriptionPipeline(
        {samples, id, std::move(intent), 7, false, std::nullopt});
    return id;
  }
  void askToTheEnd(CaptureIntent intent = askHandOffIntent(), std::string utterance = kAskHandOffUtterance) {
    const auto before = askTurnEnds();
    const auto id = ask(std::move(intent), std::move(utterance));
    // The pending card already sets ready: the turn's last event marks its end.
    ASSERT_TRUE(backend.pumpUntil([&] { return askTurnEnds() > before; }));
    EXPECT_EQ(backend.state->captureSession().state().get(), State::ready);
    EXPECT_FALSE(std::filesystem::exists(backupFolder() / (id + ".raw"))) << "every end deletes the backup";
  }

  std::size_t askTurnEnds() {
    std::size_t ends = 0;
    for (const char* code : {"compose.draft.presented", "compose.draft.unsupported", "compose.draft.failed",
                             "compose.screenshot.required_missing"})
      ends += backend.kit.records(code).size();
    return ends;
  }

  foundation::Json lastSent() { return foundation::Json::parse(backend.server.requests().back().body); }

  std::shared_ptr<PipelineTestPaster> paster = std::make_shared<PipelineTestPaster>();
  AskLoopbackBackend backend;
};

// Each answer of the service: the card or notice, the Ask session, the failed-command count,
// the history and the event; nothing is ever inserted.
TEST_F(AskHandOffFixture, AnswersDecideCardNoticeSessionAndCount) {
  struct Case {
    const char* name;
    ScriptedResponse reply;
    bool presented;
    std::optional<PillErrorState> notice;
    int failures;
    const char* event;
  };
  const Case cases[] = {
      {"draft",
       askHandOffStream(askHandOffResponse("success", "Paris.")),
       true,
       {},
       0,
       "compose.draft.presented"},
      {"unsupported", askHandOffStream(askHandOffResponse("unsupported", "")), false,
       pill_errors::askUnsupported(), 1, "compose.draft.unsupported"},
      {"blank text", askHandOffStream(askHandOffResponse("success", "   ")), false,
       pill_errors::askUnsupported(), 1, "compose.draft.unsupported"},
      {"rate limited",
       ScriptedResponse::withStatus(429, R"({"error":{"code":"rate_limited","message":"Slow"}})"), false,
       std::nullopt, 0, "compose.draft.failed"},
      {"server error", ScriptedResponse::withStatus(500, "{}"), false, std::nullopt, 1,
       "compose.draft.failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& state = *backend.state;
    state.ask().clearAskSession();
    state.pillPresenter().publishPillErrorState(std::nullopt);
    FormattingTestKit::setConsecutiveLLMCommandFailures(state.formatting(), 0);
    backend.server.route("POST", kAskStreamPath, c.reply);
    const auto historyBefore = state.transcriptionHistory().entries().size();

    askToTheEnd();

    EXPECT_TRUE(paster->pasted.empty());
    EXPECT_EQ(lastSent().at("utterance").get<std::string>(), kAskHandOffUtterance);
    EXPECT_EQ(state.formatting().consecutiveLLMCommandFailures(), c.failures);
    const auto events = backend.kit.records(c.event);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().metadata.at("managedCloud"), "true");
    if (c.presented) {
      ASSERT_TRUE(state.ask().askDraftSession());
      EXPECT_TRUE(state.ask().askDraftSession()->historyEntryID);
      EXPECT_EQ(state.ask().askDraftSession()->rawTranscript, kAskHandOffUtterance);
      EXPECT_EQ(state.ask().askDraftSession()->sttEngine, "Parakeet v3");
      ASSERT_TRUE(state.ask().assistantTurnAnswerState().get());
      EXPECT_EQ(state.ask().assistantTurnAnswerState().get()->body, "Paris.");
      EXPECT_FALSE(state.ask().assistantTurnFollowUpState().get());
      EXPECT_FALSE(state.pillPresenter().pillErrorState().get());
      EXPECT_EQ(state.transcriptionHistory().entries().size(), historyBefore + 1);
      EXPECT_EQ(events.back().metadata.at("draftVersionCount"), "1");
    } else {
      EXPECT_FALSE(state.ask().assistantTurnAnswerState().get());
      EXPECT_EQ(state.transcriptionHistory().entries().size(), historyBefore)
          << "no entry for a turn that failed";
      ASSERT_TRUE(state.pillPresenter().pillErrorState().get());
      if (c.notice) {
        EXPECT_EQ(*state.pillPresenter().pillErrorState().get(), *c.notice);
      }
    }
  }
  const auto unsupported = backend.kit.records("compose.draft.unsupported");
  EXPECT_EQ(unsupported.back().metadata.at("outcome"), "success");
  EXPECT_EQ(unsupported.back().metadata.at("issueCodes"), "tool_disabled");
}

// A turn that needs the screen without screen access sends nothing and asks for access.
TEST_F(AskHandOffFixture, RequiredScreenContextMissingStopsTheTurn) {
  backend.kit.screenCapture->granted = false;
  auto intent = askHandOffIntent();
  cleanup::DictationContext context;
  context.appCategory = cleanup::AppCategory::browser;
  context.fieldText = "Dear team";
  context.screenshotTarget = cleanup::DictationContextScreenshotTarget{
      4242, 77, std::string("org.example.Mail"), std::nullopt, std::nullopt, 3U};
  intent.dictationContext = context;
  FormattingTestKit::setConsecutiveLLMCommandFailures(backend.state->formatting(), 0);

  askToTheEnd(intent, "reply to this email");

  EXPECT_EQ(backend.requestCount("POST", kAskStreamPath), 0U);
  EXPECT_EQ(backend.state->pillPresenter().pillErrorState().get(),
            pill_errors::askScreenContextUnavailable());
  EXPECT_EQ(backend.state->formatting().consecutiveLLMCommandFailures(), 1);
  const auto events = backend.kit.records("compose.screenshot.required_missing");
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].metadata.at("appCategory"), "browser");
  EXPECT_EQ(events[0].metadata.at("screenshotTargetPresent"), "true");
}

// A follow-up re-sends the first request's context with the answers on screen as drafts, and
// the session keeps its first request.
TEST_F(AskHandOffFixture, FollowUpCarriesTheSessionAndItsDrafts) {
  backend.server.route("POST", kAskStreamPath, askHandOffStream(askHandOffResponse("success", "Paris.")));
  askToTheEnd();
  const auto first = backend.state->ask().askDraftSession()->initialRequest;

  backend.server.route("POST", kAskStreamPath,
                       askHandOffStream(askHandOffResponse("success", "About 2 million.")));
  auto followUp = askHandOffIntent();
  followUp.isAssistantFollowUp = true;
  askToTheEnd(followUp, "and its population");

  const auto sent = lastSent();
  ASSERT_TRUE(sent.contains("previousDrafts"));
  ASSERT_EQ(sent.at("previousDrafts").size(), 1U);
  EXPECT_EQ(sent.at("previousDrafts")[0].at("text").get<std::string>(), "Paris.");
  EXPECT_EQ(sent.at("previousDrafts")[0].at("utterance").get<std::string>(), kAskHandOffUtterance);
  const auto& state = *backend.state;
  EXPECT_EQ(state.ask().askDraftSession()->initialRequest, first);
  ASSERT_TRUE(state.ask().assistantTurnAnswerState().get());
  EXPECT_EQ(state.ask().assistantTurnAnswerState().get()->sessionID, first.turnId);
  EXPECT_EQ(state.ask().assistantTurnAnswerState().get()->messages.size(), 2U);
  EXPECT_EQ(backend.kit.records("compose.draft.presented").back().metadata.at("draftVersionCount"), "2");
}

// A newer capture that starts while the turn streams keeps its state; the old turn's answer
// is dropped, its backup deleted.
TEST_F(AskHandOffFixture, ATurnOvertakenWhileStreamingLeavesTheNewerCaptureAlone) {
  backend.server.route(
      "POST", kAskStreamPath,
      askHandOffStream(askHandOffResponse("success", "Paris.")).delayed(std::chrono::milliseconds(200)));
  const auto id = ask();
  ASSERT_TRUE(backend.pumpUntil([&] { return backend.requestCount("POST", kAskStreamPath) == 1; }));
  auto& state = *backend.state;
  CaptureSessionTestKit::progress(state.captureSession()).captureEpoch = 8;
  CaptureSessionTestKit::setState(state.captureSession(), State::recording);

  ASSERT_TRUE(backend.pumpUntil([&] { return !backend.kit.records("compose.handoff.stale").empty(); }));

  EXPECT_EQ(state.captureSession().state().get(), State::recording);
  EXPECT_FALSE(state.ask().askDraftSession());
  EXPECT_FALSE(state.pillPresenter().pillErrorState().get());
  EXPECT_FALSE(state.ask().assistantTurnAnswerState().get()) << "the pending card of the dropped turn goes";
  EXPECT_FALSE(state.ask().assistantTurnFollowUpState().get())
      << "and its follow-up state, or the Ask key stays dead";
  EXPECT_TRUE(backend.kit.records("compose.draft.presented").empty());
  EXPECT_FALSE(std::filesystem::exists(backupFolder() / (id + ".raw")));
}

// An Ask question's recording stays on disk until the history file holds the turn's record,
// which takes the backup's identifier, so that a launch after a kill knows the question as
// dealt with.
TEST_F(AskHandOffFixture, AQuestionsBackupStaysUntilTheHistoryFileHoldsItsTurn) {
  backend.server.route("POST", kAskStreamPath, askHandOffStream(askHandOffResponse("success", "Paris.")));
  const auto before = askTurnEnds();
  const auto id = ask();
  {
    // The backup reached the disk before it filled.
    testsupport::FileSizeLimit full(16);
    ASSERT_TRUE(backend.pumpUntil([&] { return askTurnEnds() > before; }));
    EXPECT_TRUE(std::filesystem::exists(backupFolder() / (id + ".raw")))
        << "the question's only copy on disk";
    const auto entries = backend.state->transcriptionHistory().entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].id, foundation::Uuid::parse(id));
  }
  backend.kit.main.advance(std::chrono::seconds(30));
  EXPECT_FALSE(std::filesystem::exists(backupFolder() / (id + ".raw")));
}

// A run overtaken before the hand-off sends nothing.
TEST_F(AskHandOffFixture, ATurnOvertakenBeforeTheHandOffSendsNothing) {
  auto& state = *backend.state;
  backend.kit.engine->answers.emplace_back(std::string(kAskHandOffUtterance));
  CaptureSessionTestKit::setState(state.captureSession(), State::recording);
  CaptureSessionTestKit::progress(state.captureSession()).captureEpoch = 8;
  state.dictationPipeline().launchTranscriptionPipeline(
      {testing::pipelineSpeech(16000), std::nullopt, askHandOffIntent(), 7, false, std::nullopt});
  ASSERT_TRUE(backend.pumpUntil([&] { return !backend.kit.records("compose.handoff.stale").empty(); }));
  EXPECT_EQ(backend.requestCount("POST", kAskStreamPath), 0U);
  EXPECT_EQ(state.captureSession().state().get(), State::recording);
  EXPECT_TRUE(backend.kit.records("compose.draft.request.prepared").empty());
}

// Closing the card (Escape or its close button) ends the turn behind it: nothing of that turn
// shows afterwards, neither its answer nor an error card, and its stream is abandoned.
TEST_F(AskHandOffFixture, ClosingTheCardEndsTheTurnAndNothingOfItComesBack) {
  struct Case {
    const char* name;
    bool whileTranscribing;  // else while the answer streams
  };
  const Case cases[] = {{"loading card", true}, {"streaming answer", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AskLoopbackBackend caseBackend("ask-close", [this](testing::AppStateKit& kit) {
      kit.services.transcriber = kit.engine;
      kit.services.vadProcessor = kit.vad;
      kit.services.paster = paster;
    });
    caseBackend.server.route("POST", kAskStreamPath,
                             ScriptedResponse::ok()
                                 .streamed({R"({"type":"draft_delta","text":"Paris is"})"
                                            "\n"},
                                           std::chrono::milliseconds(5))
                                 .repeated());
    auto& state = *caseBackend.state;
    runtime::Completion<std::string> transcript;
    caseBackend.kit.engine->answers.push_back(transcript);
    const auto samples = testing::pipelineSpeech(16000);
    const auto folder = caseBackend.kit.environment->directories().recordingBackupDirectory();
    const auto id = audio::RecordingBackup::save(samples, folder, caseBackend.kit.main.clock());
    const auto intent = askHandOffIntent();
    state.ask().presentAskLoadingAtRelease(intent);
    CaptureSessionTestKit::setActiveCaptureIntent(state.captureSession(), intent);
    CaptureSessionTestKit::setState(state.captureSession(), State::transcribing);
    CaptureSessionTestKit::progress(state.captureSession()).captureEpoch = 7;
    state.dictationPipeline().launchTranscriptionPipeline({samples, id, intent, 7, false, std::nullopt});
    caseBackend.kit.main.runUntilIdle();
    if (!c.whileTranscribing) {
      transcript.resolve(kAskHandOffUtterance);
      ASSERT_TRUE(caseBackend.pumpUntil([&] {
        const auto card = state.ask().assistantTurnAnswerState().get();
        return card && !card->body.empty();
      }));
    }

    state.ask().dismissAssistantAnswer();
    EXPECT_EQ(caseBackend.kit.records("compose.draft.closed").size(), 1U);
    if (c.whileTranscribing) transcript.resolve(kAskHandOffUtterance);
    if (!c.whileTranscribing) {
      EXPECT_TRUE(caseBackend.server.waitForClientToLeave(std::chrono::seconds(5)));
    }
    for (int turn = 0; turn < 50; ++turn) {
      caseBackend.kit.main.runUntilIdle();
      caseBackend.kit.main.advance(std::chrono::milliseconds(100));
    }
    // The ended stream's task unwinds once the network thread has seen it go, which on a
    // loaded machine can take longer than the turns above.
    EXPECT_TRUE(caseBackend.pumpUntil([&] { return !std::filesystem::exists(folder / (id + ".raw")); }));
    EXPECT_EQ(state.captureSession().state().get(), State::ready);
    EXPECT_FALSE(state.ask().assistantTurnAnswerState().get());
    EXPECT_FALSE(state.ask().assistantTurnFollowUpState().get());
    EXPECT_FALSE(state.pillPresenter().pillErrorState().get());
    EXPECT_FALSE(state.captureSession().activeCaptureIntent());
    EXPECT_EQ(caseBackend.requestCount("POST", kAskStreamPath), c.whileTranscribing ? 0U : 1U);
    for (const char* end : {"compose.draft.presented", "compose.draft.failed", "compose.draft.unsupported"})
      EXPECT_TRUE(caseBackend.kit.records(end).empty()) << end;
  }
}

}  // namespace
}  // namespace tavrin::app
