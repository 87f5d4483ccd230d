#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/ask/Ask.h"
#include "app/ask/AskDiagnostics.h"
#include "app/ask/AskLoopbackBackend.h"
#include "ask/AskStreamStop.h"
#include "backend/TavrinAPIError.h"

namespace tavrin::app {
namespace {

using testing::AskLoopbackBackend;
using testing::kAskStreamPath;
using testsupport::ScriptedResponse;
using namespace std::chrono_literals;

std::string askStreamDelta(std::string_view text) {
  return R"({"type":"draft_delta","text":")" + std::string(text) + "\"}\n";
}

std::string askStreamResponse(std::string_view text) {
  return R"({"type":"response","response":{"contractVersion":"compose-draft-v1","turnId":"TURN-1",)"
         R"("outcome":"success","operation":"insert","kind":"draft","text":")" +
         std::string(text) + R"(","reason":"ok","issues":[],"model":"m"}})" + "\n";
}

const std::string kAskUnauthorizedEvent =
    R"({"type":"error","error":{"code":"unauthorized","message":"Sign in."}})"
    "\n";

backend::TavrinAskDraftRequest askStreamRequest() {
  backend::TavrinAskDraftRequest request;
  request.contractVersion = "compose-draft-v1";
  request.turnId = "TURN-1";
  request.utterance = "reply politely";
  return request;
}

struct AskStreamingFixture : ::testing::Test {
  AskStreamingFixture() {
    auto& state = *backend.state;
    observer = state.ask().assistantTurnAnswerState().subscribe([this](const auto&, const auto& card) {
      if (card) bodies.push_back(card->body);
    });
    state.ask().presentAskAnswer(askStreamRequest(), {}, "", false);
  }

  // Streams the request to its end; the response, or the error it failed with.
  std::optional<backend::TavrinAskDraftResponse> stream() {
    std::optional<backend::TavrinAskDraftResponse> response;
    auto task = runtime::spawn(backend.kit.main, [&]() -> runtime::Task<> {
      try {
        auto streaming = backend.state->ask().streamAskDraft(askStreamRequest());
        response = co_await streaming;
      } catch (const backend::TavrinAPIException& e) {
        failure = e.error();
      }
    });
    EXPECT_TRUE(backend.pumpUntil([&] { return task.isDone(); }));
    return response;
  }

  AskLoopbackBackend backend;
  std::vector<std::string> bodies;
  runtime::Subscription observer;
  std::optional<backend::TavrinAPIError> failure;
};

TEST_F(AskStreamingFixture, DeltasReachTheCardInBatchesAndTheResponseReplacesThem) {
  backend.server.route(
      "POST", kAskStreamPath,
      ScriptedResponse::ok().streamed({askStreamDelta("Dear"), askStreamDelta(" Sam,"),
                                       askStreamDelta(" thanks"), askStreamResponse("Dear Sam, thanks!")}));
  const auto response = stream();
  ASSERT_TRUE(response) << (failure ? failure->errorDescription() : "");
  EXPECT_EQ(response->text, "Dear Sam, thanks!");
  // The first fragment shows at once; the rest waits for the flush (no time passes here).
  EXPECT_EQ(bodies, (std::vector<std::string>{"", "Dear", "Dear Sam, thanks", "Dear Sam, thanks!"}));
  const auto sent = backend.server.requests().at(0);
  EXPECT_EQ(sent.header("Authorization"), std::optional<std::string>("Bearer TOKEN"));
  EXPECT_EQ(sent.header("Accept"), std::optional<std::string>("application/x-ndjson"));
}

TEST_F(AskStreamingFixture, AnAuthorizationFailureIsRetriedOnceFromAnEmptyCard) {
  int calls = 0;
  backend.server.route("POST", kAskStreamPath, [&](const testsupport::CapturedRequest&) {
    if (++calls == 1)
      return ScriptedResponse::ok().streamed({askStreamDelta("Partial"), kAskUnauthorizedEvent});
    return ScriptedResponse::ok().streamed({askStreamDelta("Fresh"), askStreamResponse("Fresh answer")});
  });
  const auto response = stream();
  ASSERT_TRUE(response);
  EXPECT_EQ(calls, 2);
  // The first attempt's text goes before the retry streams.
  EXPECT_EQ(bodies, (std::vector<std::string>{"", "Partial", "", "Fresh", "Fresh answer"}));
}

// The user dismissed the card and began a newer turn while the old stream still ran: the old
// stream's text, its response and its retry leave the newer turn's card as it is.
TEST_F(AskStreamingFixture, AStreamLeavesTheCardOfANewerTurnAlone) {
  struct Case {
    const char* name;
    std::string newerBody;  // empty: the newer turn's card still waits for its answer
    bool refuseFirst;       // the old stream is refused once and sent again
  };
  const Case cases[] = {{"newer turn pending", "", false},
                        {"newer turn answered", "Paris.", false},
                        {"newer turn answered, old stream retried", "Paris.", true}};
  auto& state = *backend.state;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> release;
    auto released = release.get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    backend.server.route("POST", kAskStreamPath, [&c, released, calls](const testsupport::CapturedRequest&) {
      released.wait_for(std::chrono::seconds(5));
      if (++*calls == 1 && c.refuseFirst)
        return ScriptedResponse::ok().streamed({askStreamDelta("Old"), kAskUnauthorizedEvent});
      return ScriptedResponse::ok().streamed({askStreamDelta("Lyon"), askStreamResponse("Lyon.")});
    });
    state.ask().presentAskAnswer(askStreamRequest(), {}, "", false);
    const auto sentBefore = backend.requestCount("POST", kAskStreamPath);
    std::optional<backend::TavrinAskDraftResponse> response;
    auto task = runtime::spawn(backend.kit.main, [&]() -> runtime::Task<> {
      try {
        auto streaming = state.ask().streamAskDraft(askStreamRequest());
        response = co_await streaming;
      } catch (const backend::TavrinAPIException& e) {
        failure = e.error();
      }
    });
    const bool sent =
        backend.pumpUntil([&] { return backend.requestCount("POST", kAskStreamPath) > sentBefore; });

    state.ask().clearAskSession();
    auto newer = askStreamRequest();
    newer.turnId = "TURN-2";
    state.ask().presentAskAnswer(newer, {}, "", false);
    if (!c.newerBody.empty())
      state.ask().applyAskDraftResponse(c.newerBody, std::nullopt, backend::TavrinAskDraftKind::answer);
    release.set_value();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(backend.pumpUntil([&] { return task.isDone(); }));

    ASSERT_TRUE(response) << (failure ? failure->errorDescription() : "");
    EXPECT_EQ(response->text, "Lyon.");
    EXPECT_EQ(*calls, c.refuseFirst ? 2 : 1);
    const auto card = state.ask().assistantTurnAnswerState().get();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->sessionID, "TURN-2");
    EXPECT_EQ(card->body, c.newerBody);
    EXPECT_EQ(card->messages.back().assistantText, c.newerBody);
  }
}

TEST_F(AskStreamingFixture, ASecondAuthorizationFailureIsTheResult) {
  backend.server.route("POST", kAskStreamPath, ScriptedResponse::withStatus(401, R"({"message":"expired"})"));
  EXPECT_FALSE(stream());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), backend::TavrinAPIError::Case::unauthorized);
  EXPECT_EQ(backend.requestCount("POST", kAskStreamPath), 2U);
}

TEST_F(AskStreamingFixture, NoTokenOrNoClientFailsBeforeSending) {
  backend.signOut();
  EXPECT_FALSE(stream());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), backend::TavrinAPIError::Case::missingSession);
  EXPECT_TRUE(backend.server.requests().empty());

  testing::AppStateKit bare("ask-no-backend");
  auto state = bare.make();
  std::optional<backend::TavrinAPIError> error;
  auto task = runtime::spawn(bare.main, [&]() -> runtime::Task<> {
    try {
      auto streaming = state->ask().streamAskDraft(askStreamRequest());
      co_await streaming;
    } catch (const backend::TavrinAPIException& e) {
      error = e.error();
    }
  });
  bare.main.runUntilIdle();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), backend::TavrinAPIError::Case::notConfigured);
}

TEST_F(AskStreamingFixture, ADebugBundleIsWrittenOnlyWhenSavingIsOn) {
  auto& state = *backend.state;
  CaptureIntent intent;
  intent.isCommandMode = true;
  state.askDiagnostics().saveAskDebugBundle(askStreamRequest(), "raw", "clean", "input", std::nullopt,
                                            std::nullopt, 12.0, intent);
  EXPECT_FALSE(std::filesystem::exists(state.askDiagnostics().askDebugBundlesFolder()));
  EXPECT_TRUE(backend.kit.records("compose.diagnostics.bundle_saved").empty());

  state.askDiagnostics().setAskDiagnosticsSaveDebugBundlesEnabled(true);
  state.askDiagnostics().saveAskDebugBundle(askStreamRequest(), "raw", "clean", "input", std::nullopt,
                                            ask::AskDebugBundleStore::ErrorSnapshot{"Sign in."}, 12.0,
                                            intent);
  const auto saved = backend.kit.records("compose.diagnostics.bundle_saved");
  ASSERT_EQ(saved.size(), 1U);
  EXPECT_EQ(saved[0].metadata.at("turnID"), "TURN-1");
  EXPECT_EQ(saved[0].metadata.at("braintrustUploadRequested"), "false");
  const std::filesystem::path folder = saved[0].metadata.at("path");
  EXPECT_EQ(folder.parent_path(), state.askDiagnostics().askDebugBundlesFolder());
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  // A root that cannot be made is only logged.
  std::filesystem::remove_all(state.askDiagnostics().askDebugBundlesFolder());
  std::ofstream(state.askDiagnostics().askDebugBundlesFolder()) << "in the way";
  state.askDiagnostics().saveAskDebugBundle(askStreamRequest(), "raw", "clean", "input", std::nullopt,
                                            std::nullopt, std::nullopt, intent);
  EXPECT_EQ(backend.kit.records("compose.diagnostics.bundle_save_failed").size(), 1U);
}

// An answer that never ends, grows past the bound or loses its card stops with its reason;
// the card never holds more than the bound.
TEST_F(AskStreamingFixture, AnEndlessOverLongOrClosedAnswerStopsWithItsReason) {
  using ask::AskStreamStop;
  const std::string chunk(16 * 1024, 'a');
  // The server repeats the pair without a pause between pairs: a delta every 50 ms or so.
  const auto trickle = [] {
    return ScriptedResponse::ok()
        .streamed({askStreamDelta("more "), askStreamDelta("more ")}, 100ms)
        .repeated();
  };
  struct Case {
    const char* name;
    ScriptedResponse reply;
    AskStreamStop reason;
  };
  Case cases[] = {
      {"one delta after another", trickle(), AskStreamStop::deadlineReached},
      {"large deltas", ScriptedResponse::ok().streamed({askStreamDelta(chunk)}).repeated(),
       AskStreamStop::answerTooLong},
      {"one large response",
       ScriptedResponse::ok().streamed({askStreamResponse(std::string(ask::kAskAnswerMaxBytes + 1, 'b'))}),
       AskStreamStop::answerTooLong},
      {"card closed", trickle(), AskStreamStop::closedByUser},
  };
  auto& state = *backend.state;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend.server.route("POST", kAskStreamPath, std::move(c.reply));
    state.ask().presentAskAnswer(askStreamRequest(), {}, "", false);
    std::optional<AskStreamStop> stopped;
    auto task = runtime::spawn(backend.kit.main, [&]() -> runtime::Task<> {
      try {
        auto streaming = state.ask().streamAskDraft(askStreamRequest());
        co_await streaming;
      } catch (const ask::AskStreamStopped& e) {
        stopped = e.reason();
      }
    });
    if (c.reason != AskStreamStop::answerTooLong) {
      ASSERT_TRUE(
          backend.pumpUntil([&] { return !state.ask().assistantTurnAnswerState().get()->body.empty(); }));
      if (c.reason == AskStreamStop::closedByUser)
        state.ask().closeAskStream();
      else
        backend.kit.main.advance(ask::kAskStreamDeadline);
    }
    ASSERT_TRUE(backend.pumpUntil([&] { return task.isDone(); }));
    EXPECT_EQ(stopped, c.reason);
    EXPECT_LE(state.ask().assistantTurnAnswerState().get()->body.size(), ask::kAskAnswerMaxBytes);
    EXPECT_TRUE(backend.server.waitForClientToLeave(std::chrono::seconds(5)));
  }
}

// NUL, other controls and direction overrides of the model's text never reach the card or
// the response a field receives; tabs and line feeds do.
TEST_F(AskStreamingFixture, ControlsAndDirectionOverridesAreDroppedFromTheAnswer) {
  backend.server.route(
      "POST", kAskStreamPath,
      ScriptedResponse::ok().streamed({askStreamDelta(R"(Pay\u0000 \u202e01$)"),
                                       askStreamResponse(R"(Pay\u202e 01$\u0007\n\tnow\u2066)")}));
  const auto response = stream();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->text, "Pay 01$\n\tnow");
  EXPECT_EQ(bodies, (std::vector<std::string>{"", "Pay 01$", "Pay 01$\n\tnow"}));
}

}  // namespace
}  // namespace tavrin::app
