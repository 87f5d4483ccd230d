#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/AppStateTestKit.h"
#include "app/ask/Ask.h"
#include "app/ask/AskDiagnostics.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using ask::AssistantTurnAnswerMessage;
using backend::TavrinAskDraftKind;
using testing::AppStateKit;

app::AskDraftSession askHistoryFixtureSession(std::string responseText) {
  app::AskDraftSession session;
  session.initialRequest.utterance = "  write a reply  ";
  backend::TavrinAssistantRunContext context;
  context.appName = "Mail";
  context.selectedText = "Original";
  session.initialRequest.context = context;
  session.response.text = std::move(responseText);
  session.response.kind = TavrinAskDraftKind::draft;
  session.response.model = "model-a";
  session.captureDurationSeconds = 2.5;
  session.sttEngine = "engine";
  session.sttLatencyMs = 120;
  session.formatterLatencyMs = 340.6;
  return session;
}

AssistantTurnAnswerMessage askHistoryFixtureMessage(std::string assistantText, TavrinAskDraftKind kind) {
  AssistantTurnAnswerMessage message;
  message.userText = "ask";
  message.assistantText = std::move(assistantText);
  message.kind = kind;
  return message;
}

struct AskHistoryFixture : ::testing::Test {
  AskHistoryFixture() { state = kit.make(); }
  library::TranscriptionHistory& history() { return state->transcriptionHistory(); }
  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

TEST_F(AskHistoryFixture, AFirstRecordInsertsAndTheConfirmationUpdatesInPlace) {
  auto session = askHistoryFixtureSession("Thanks for the note");
  const std::vector<AssistantTurnAnswerMessage> messages{
      askHistoryFixtureMessage("one", TavrinAskDraftKind::draft),
      askHistoryFixtureMessage("one", TavrinAskDraftKind::draft),
      askHistoryFixtureMessage("two", TavrinAskDraftKind::answer)};
  const auto id = state->ask().recordAskHistoryEntry(session, messages, std::string("two"));
  ASSERT_TRUE(id);
  auto entries = history().entries();
  ASSERT_EQ(entries.size(), 1U);
  const auto first = entries[0];
  EXPECT_EQ(first.id, *id);
  EXPECT_EQ(first.source, library::ActivitySource::command);
  EXPECT_EQ(first.eventType, library::ActivityEventType::askDraft);
  EXPECT_EQ(first.durationSeconds, 2.5);
  EXPECT_EQ(first.sttLatencyMs, std::optional<std::int64_t>(120));
  ASSERT_TRUE(first.retainedContent);
  EXPECT_EQ(first.retainedContent->previewText, "two");
  EXPECT_EQ(first.retainedContent->draftVersions, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(first.retainedContent->askVersions->size(), 3U);
  EXPECT_EQ(first.retainedContent->appName, std::optional<std::string>("Mail"));
  EXPECT_TRUE(std::filesystem::exists(history().fileURL()));

  session.historyEntryID = id;
  kit.main.advance(60s);
  EXPECT_EQ(state->ask().recordAskHistoryEntry(session, messages, std::string("Confirmed text")), id);
  entries = history().entries();
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].timestamp, first.timestamp);
  EXPECT_EQ(entries[0].durationSeconds, first.durationSeconds);
  EXPECT_EQ(entries[0].retainedContent->previewText, "Confirmed text");
}

TEST_F(AskHistoryFixture, BlankTextsAreNotRecordedAndAMissingEntryIsMadeAgain) {
  auto session = askHistoryFixtureSession(" \n ");
  const auto earlier = foundation::Uuid::random(foundation::SystemRandomSource::shared());
  session.historyEntryID = earlier;
  EXPECT_EQ(state->ask().recordAskHistoryEntry(session, {}), earlier);
  EXPECT_TRUE(history().entries().empty());

  session.response.text = "Hello";
  const auto made = state->ask().recordAskHistoryEntry(session, {});
  ASSERT_TRUE(made);
  EXPECT_NE(*made, earlier);
  ASSERT_EQ(history().entries().size(), 1U);
  EXPECT_EQ(history().entries()[0].retainedContent->userText,
            std::optional<std::string>("  write a reply  "));
}

TEST_F(AskHistoryFixture, WithoutContentRetentionTheEntryHoldsNoText) {
  state->setSaveRecentContentOnThisMac(false);
  state->ask().recordAskHistoryEntry(askHistoryFixtureSession("Hello"), {});
  ASSERT_EQ(history().entries().size(), 1U);
  EXPECT_FALSE(history().entries()[0].retainedContent);
}

TEST_F(AskHistoryFixture, DiagnosticsActionsOnTheBundleFolder) {
  const auto folder = state->askDiagnostics().askDebugBundlesFolder();
  EXPECT_EQ(folder.filename(), "Compose Diagnostics");
  EXPECT_EQ(folder.parent_path().filename(), "Tavrin");

  state->askDiagnostics().revealAskDebugBundles();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(kit.windows->revealed, std::vector<std::filesystem::path>{folder});

  std::filesystem::create_directories(folder / "bundle");
  std::ofstream(folder / "bundle" / "request.json") << "{}";
  state->askDiagnostics().deleteAskDebugBundles();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_EQ(kit.records("compose.diagnostics.deleted").size(), 1U);
  EXPECT_FALSE(state->statusLines().errorMessage().get());

  state->askDiagnostics().unlockAskDiagnosticsPanel();
  state->askDiagnostics().unlockAskDiagnosticsPanel();
  EXPECT_TRUE(state->askDiagnostics().askDiagnosticsPanelUnlocked().get());
  EXPECT_EQ(kit.records("compose.diagnostics.unlocked").size(), 2U);
}

TEST_F(AskHistoryFixture, AFolderThatCannotBeMadeIsReported) {
  const auto folder = state->askDiagnostics().askDebugBundlesFolder();
  std::filesystem::create_directories(folder.parent_path());
  std::filesystem::remove_all(folder);
  std::ofstream(folder) << "a file where the folder belongs";
  state->askDiagnostics().revealAskDebugBundles();
  ASSERT_TRUE(state->statusLines().errorMessage().get());
  EXPECT_TRUE(state->statusLines().errorMessage().get()->starts_with("Failed to reveal Ask diagnostics: "));
  EXPECT_TRUE(kit.windows->revealed.empty());
  // Deleting removes the file and makes the folder.
  state->askDiagnostics().deleteAskDebugBundles();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
}  // namespace tavrin::app
