#include <gtest/gtest.h>

#include <atomic>

#include "app/account/Account.h"
#include "app/ask/AskLoopbackBackend.h"
#include "app/formatting/Formatting.h"
#include "app/formatting/FormattingTestKit.h"
#include "app/pill/PillPresenter.h"
#include "app/pipeline/DictationPipeline.h"
#include "app/pipeline/PipelineTestPaster.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "app/state/CloudNotices.h"

namespace tavrin::app {
namespace {

using testing::AskLoopbackBackend;
using testing::PipelineTestPaster;
using testsupport::ScriptedResponse;
using State = app::State;

constexpr const char* kCloudFormattingPath = "/api/v1/ai/formatting";
constexpr const char* kCloudLongTranscript =
    "please send the revised budget to the finance team before friday so they can review the totals";

std::string cloudFormattingReply(std::string_view text) {
  return R"({"contractVersion":"formatting-v1","outcome":"success","text":")" + std::string(text) + R"("})";
}

ScriptedResponse cloudJson(int status, std::string body) {
  return ScriptedResponse::withStatus(status, std::move(body)).header("Content-Type", "application/json");
}

PillErrorState cloudReconnectNotice() {
  return cloudFormattingFallbackNotice(backend::TavrinAPIError::missingSession());
}
PillErrorState cloudUnreachableNotice() {
  return cloudFormattingFallbackNotice(backend::TavrinAPIError::transport("down"));
}

// A signed-in app state on the loopback backend that formats dictations in the cloud.
struct CloudFormattingFixture : ::testing::Test {
  CloudFormattingFixture()
      : backend("cloud-formatting", [this](testing::AppStateKit& kit) {
          kit.services.transcriber = kit.engine;
          kit.services.vadProcessor = kit.vad;
          kit.services.paster = paster;
          // Below the deterministic fast path's confidence: long dictations go to the service.
          kit.engine->confidence = 0.8f;
        }) {
    auto& state = *backend.state;
    FormattingTestKit::setFormattingMode(state.formatting(), backend::FormattingMode::cloud);
    FormattingTestKit::setLLMPostProcessingEnabled(state.formatting(), true);
    backend::TavrinAccountSnapshot account;
    account.id = "user-1";
    account.email = "user@example.com";
    state.account().tavrinAccount = account;
  }

  // One dictation of `transcript`, run until the app state is ready again.
  void dictate(std::string transcript) {
    auto& state = *backend.state;
    backend.kit.engine->answers.emplace_back(std::move(transcript));
    CaptureSessionTestKit::setState(state.captureSession(), State::transcribing);
    CaptureSessionTestKit::progress(state.captureSession()).captureEpoch = 7;
    state.dictationPipeline().launchTranscriptionPipeline(
        {testing::pipelineSpeech(16000), std::nullopt, {}, 7, false, std::nullopt});
    ASSERT_TRUE(backend.pumpUntil([&] { return state.captureSession().state().get() == State::ready; }));
  }

  std::string lastPasted() const { return paster->pasted.empty() ? std::string() : paster->pasted.back(); }

  std::shared_ptr<PipelineTestPaster> paster = std::make_shared<PipelineTestPaster>();
  AskLoopbackBackend backend;
};

// Each reply of the backend: what is inserted, the notice after it, the failure streak and
// how many requests were sent.
TEST_F(CloudFormattingFixture, RepliesDecideTextNoticeAndFailureStreak) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> replies;  // in order; the last repeats
    bool cloudText;
    std::optional<PillErrorState> notice;
    int failures;
    std::size_t requests;
    const char* event;
  };
  const std::string applied = cloudFormattingReply("Please send the revised budget.");
  const Case cases[] = {
      {"applied", {{200, applied}}, true, {}, 0, 1, "llm.postprocess.success"},
      {"rejected token renewed", {{401, "{}"}, {200, applied}}, true, {}, 0, 2, "llm.postprocess.success"},
      {"rejected twice",
       {{401, "{}"}},
       false,
       cloudReconnectNotice(),
       1,
       2,
       "llm.postprocess.cloud_fallback"},
      {"rate limited", {{429, "{}"}}, false, {}, 0, 1, "llm.postprocess.cloud_fallback"},
      {"server error",
       {{500, "{}"}},
       false,
       cloudUnreachableNotice(),
       1,
       1,
       "llm.postprocess.cloud_fallback"},
      {"no text",
       {{200, R"({"contractVersion":"formatting-v1"})"}},
       false,
       cloudUnreachableNotice(),
       1,
       1,
       "llm.postprocess.cloud_fallback"},
      {"unknown outcome applies",
       {{200, R"({"contractVersion":"v","outcome":"finished","text":"Done.")"
              R"(})"}},
       true,
       {},
       0,
       1,
       "llm.postprocess.success"},
      {"needs input applies",
       {{200, R"({"contractVersion":"v","outcome":"needs_input","text":"Done.")"
              R"(})"}},
       true,
       {},
       0,
       1,
       "llm.postprocess.success"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto replies = std::make_shared<std::vector<std::pair<int, std::string>>>(c.replies);
    auto served = std::make_shared<std::atomic<std::size_t>>(0);
    backend.server.route("POST", kCloudFormattingPath,
                         [replies, served](const testsupport::CapturedRequest&) {
                           const auto index = std::min(served->fetch_add(1), replies->size() - 1);
                           return cloudJson((*replies)[index].first, (*replies)[index].second);
                         });
    auto& state = *backend.state;
    FormattingTestKit::setConsecutiveLLMFormattingFailures(state.formatting(), 0);
    state.pillPresenter().publishPillErrorState(std::nullopt);
    backend.signIn();
    const auto before = backend.requestCount("POST", kCloudFormattingPath);

    dictate(kCloudLongTranscript);

    EXPECT_EQ(backend.requestCount("POST", kCloudFormattingPath) - before, c.requests);
    if (c.cloudText) {
      EXPECT_NE(lastPasted(), std::string(kCloudLongTranscript) + " ");
      EXPECT_EQ(lastPasted().back(), ' ');
    } else {
      EXPECT_EQ(lastPasted(), std::string(kCloudLongTranscript) + " ");
    }
    EXPECT_EQ(state.pillPresenter().pillErrorState().get(), c.notice);
    EXPECT_EQ(state.formatting().consecutiveLLMFormattingFailures(), c.failures);
    EXPECT_FALSE(backend.kit.records(c.event).empty());
  }
  const auto success = backend.kit.records("llm.postprocess.success").back();
  EXPECT_EQ(success.metadata.at("managedCloud"), "true");
  EXPECT_EQ(success.metadata.at("outputLength"), "5");
  EXPECT_EQ(success.metadata.at("rawTranscript"), kCloudLongTranscript);
  const auto sent = foundation::Json::parse(backend.server.requests().back().body);
  EXPECT_EQ(sent.at("transcript").get<std::string>(), kCloudLongTranscript);
  EXPECT_FALSE(sent.contains("vocabulary")) << "boosting is off";
}

// Without a usable service no request is sent; a fast path never asks, whatever the readiness.
TEST_F(CloudFormattingFixture, UnavailableServiceAndFastPathsSendNothing) {
  struct Case {
    const char* name;
    bool reachable;
    bool signedIn;
    const char* transcript;
    std::optional<PillErrorState> notice;
    int failures;
    const char* reason;  // of the fallback event; none for the fast path
  };
  const Case cases[] = {
      {"offline", false, true, kCloudLongTranscript, cloudUnreachableNotice(), 1, "offline"},
      {"signed out", true, false, kCloudLongTranscript, cloudReconnectNotice(), 1, "sign_in_required"},
      {"fast path while offline", false, true, "sounds good", std::nullopt, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& state = *backend.state;
    FormattingTestKit::setConsecutiveLLMFormattingFailures(state.formatting(), 0);
    state.pillPresenter().publishPillErrorState(std::nullopt);
    backend.kit.reachability->reachable = c.reachable;
    if (!c.signedIn) state.account().tavrinAccount = std::nullopt;
    backend.kit.engine->confidence = c.reason ? 0.8f : 0.97f;
    const auto fallbacks = backend.kit.records("llm.postprocess.cloud_fallback").size();

    dictate(c.transcript);

    EXPECT_EQ(backend.requestCount("POST", kCloudFormattingPath), 0U);
    EXPECT_EQ(state.pillPresenter().pillErrorState().get(), c.notice);
    EXPECT_EQ(state.formatting().consecutiveLLMFormattingFailures(), c.failures);
    EXPECT_FALSE(lastPasted().empty());
    const auto events = backend.kit.records("llm.postprocess.cloud_fallback");
    if (c.reason) {
      ASSERT_EQ(events.size(), fallbacks + 1);
      EXPECT_EQ(events.back().metadata.at("reason"), c.reason);
    } else {
      EXPECT_EQ(events.size(), fallbacks);
      const auto fastPath = backend.kit.records("llm.postprocess.fastpath");
      ASSERT_EQ(fastPath.size(), 1U);
      EXPECT_EQ(fastPath[0].metadata.at("managedCloud"), "false");
      EXPECT_EQ(fastPath[0].metadata.at("managedCloudSkipped"), "true");
    }
    backend.kit.reachability->reachable = true;
    if (!c.signedIn) state.account().tavrinAccount = backend::TavrinAccountSnapshot{};
  }
}

// The protected spans travel as placeholders and come back restored; a reply that drops or
// invents one is discarded with the reconnect notice.
TEST_F(CloudFormattingFixture, ProtectedSpansMustComeBackIntact) {
  const std::string transcript = "please write to jane@example.com about the budget review next week";
  const auto context = formatting::TextNormalizer::makeFormattingContext(transcript);
  const auto& plan = std::get<cleanup::StructuredSpanGuard::GuardPlan>(context.structuredGuard);
  ASSERT_EQ(plan.entries.size(), 1U);
  const std::string placeholder = plan.entries[0].placeholder;
  struct Case {
    const char* name;
    std::string reply;
    bool applied;
  };
  const Case cases[] = {
      {"kept", "Please write to " + placeholder + " about the budget.", true},
      {"repeated", "Write " + placeholder + " and " + placeholder + ".", true},
      {"dropped", "Please write to Jane about the budget.", false},
      {"invented", "Write " + placeholder + " and [[TAVRIN_URL_9]].", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend.server.route("POST", kCloudFormattingPath, cloudJson(200, cloudFormattingReply(c.reply)));
    backend.state->pillPresenter().publishPillErrorState(std::nullopt);

    dictate(transcript);

    const auto sent = foundation::Json::parse(backend.server.requests().back().body);
    EXPECT_EQ(sent.at("transcript").get<std::string>(), context.llmInputText);
    if (c.applied) {
      EXPECT_NE(lastPasted().find("jane@example.com"), std::string::npos) << lastPasted();
      EXPECT_EQ(lastPasted().find("[[TAVRIN"), std::string::npos) << lastPasted();
      EXPECT_FALSE(backend.state->pillPresenter().pillErrorState().get());
    } else {
      EXPECT_EQ(lastPasted(), context.deterministicFallback.text + " ");
      EXPECT_EQ(backend.state->pillPresenter().pillErrorState().get(), cloudReconnectNotice());
    }
  }
  const auto mutated = backend.kit.records("llm.postprocess.cloud_fallback");
  ASSERT_FALSE(mutated.empty());
  EXPECT_EQ(mutated.back().metadata.at("fallbackReason"), "protected_placeholder_mutation");
}

// Boosting on sends every dictionary entry; an entry without description has no such key.
TEST_F(CloudFormattingFixture, VocabularyTravelsOnlyWithBoosting) {
  backend.server.route("POST", kCloudFormattingPath, cloudJson(200, cloudFormattingReply("Done.")));
  library::CustomVocabulary::DictionaryEntry described;
  described.term = "Tavrin";
  described.description = "the app";
  library::CustomVocabulary::DictionaryEntry plain;
  plain.term = "Quorral";
  library::CustomVocabulary::saveEntries({described, plain}, backend.state->vocabularyContext());
  backend.state->dictionaryBoostingEnabled = true;

  dictate(kCloudLongTranscript);

  const auto sent = foundation::Json::parse(backend.server.requests().back().body);
  ASSERT_TRUE(sent.contains("vocabulary"));
  ASSERT_EQ(sent.at("vocabulary").size(), 2U);
  EXPECT_EQ(sent.at("vocabulary")[0].at("description").get<std::string>(), "the app");
  EXPECT_FALSE(sent.at("vocabulary")[1].contains("description"));
}

}  // namespace
}  // namespace tavrin::app
