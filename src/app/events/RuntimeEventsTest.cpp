#include <gtest/gtest.h>

#include "app/account/Account.h"
#include "app/account/AccountTestSupport.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/events/RuntimeEvents.h"
#include "app/formatting/Formatting.h"
#include "app/helpers/RecordText.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/speech/SpeechModel.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using testing::AppStateKit;
using Level = foundation::SystemPressureMonitor::Level;

// A kit with a backend configuration whose stored session cannot be read, so each account
// refresh logs its reason and goes no further.
struct EventsKit {
  EventsKit() {
    kit.services.tavrinAppConfig = testing::testAppConfig();
    store->loadError = backend::TavrinSessionStoreError::decodeFailed();
    kit.services.tavrinSessionStore = store;
    state = kit.make();
  }
  std::shared_ptr<testing::ScriptedSessionStore> store = std::make_shared<testing::ScriptedSessionStore>();
  AppStateKit kit;
  std::shared_ptr<AppState> state;

  std::vector<std::string> refreshReasons() {
    std::vector<std::string> reasons;
    for (const auto& record : kit.records("tavrin.session.store_unavailable"))
      reasons.push_back(record.metadata.at("trigger"));
    return reasons;
  }
  void failWarmup() {
    state->speechModel().modelWarmupStatus =
        ModelWarmupStatus{ModelWarmupStatus::Failed{ModelWarmupFailureReason::offline, "x"}};
  }
};

TEST(RuntimeEventsTest, ReachabilityReports) {
  struct Case {
    std::string_view name;
    std::vector<bool> reports;
    bool failedWarmupPendingRetry;
    bool armedAfter;
    std::size_t retries;
    std::size_t refreshes;
  };
  const Case cases[] = {
      {"first report false arms", {false}, false, true, 0, 0},
      {"first report true does not", {true}, false, false, 0, 0},
      {"a repeat is ignored", {true, true}, false, false, 0, 0},
      {"lost and back with a pending retry", {true, false, true}, true, false, 1, 1},
      {"lost and back without one", {true, false, true}, false, false, 0, 1},
      {"launch offline then back", {false, true}, true, false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventsKit e;
    if (c.failedWarmupPendingRetry) {
      e.failWarmup();
      e.state->speechModel().pendingConnectivityWarmupRetry = true;
    }
    for (bool reachable : c.reports) e.kit.reachability->report(reachable);
    e.kit.main.runUntilIdle();
    EXPECT_EQ(e.state->runtimeEvents().connectivityRetryArmed(), c.armedAfter);
    const auto retries = e.kit.records("model.retry.requested");
    ASSERT_EQ(retries.size(), c.retries);
    if (c.retries == 1) {
      EXPECT_EQ(retries[0].metadata, (foundation::DiagnosticLog::Metadata{
                                         {"automatic", "true"}, {"source", "connectivity_restored"}}));
      EXPECT_TRUE(std::holds_alternative<ModelWarmupStatus::Idle>(
          e.state->speechModel().modelWarmupStatus.get().value));
    }
    EXPECT_EQ(e.refreshReasons(), std::vector<std::string>(c.refreshes, "network_reachable"));
  }
}

TEST(RuntimeEventsTest, AWarmupRetryActsOnlyFromFailed) {
  EventsKit e;
  e.state->speechModel().retryModelWarmup("dashboard_retry", false);
  EXPECT_TRUE(e.kit.records("model.retry.requested").empty());
  e.failWarmup();
  e.state->statusLines().setErrorMessage(std::string("failed"));
  e.state->speechModel().retryModelWarmup("pill_retry", false);
  EXPECT_EQ(e.kit.records("model.retry.requested").size(), 1U);
  EXPECT_FALSE(e.state->statusLines().errorMessage().get());
}

TEST(RuntimeEventsTest, MemoryPressureLevels) {
  struct Case {
    foundation::MemoryPressureFlags flags;
    Level level;
    foundation::DiagnosticLog::Level recordLevel;
    bool paused;
  };
  const Case cases[] = {
      {static_cast<foundation::MemoryPressureFlags>(foundation::MemoryPressureFlag::normal), Level::normal,
       foundation::DiagnosticLog::Level::info, false},
      {static_cast<foundation::MemoryPressureFlags>(foundation::MemoryPressureFlag::warning), Level::warning,
       foundation::DiagnosticLog::Level::warning, false},
      {static_cast<foundation::MemoryPressureFlags>(foundation::MemoryPressureFlag::critical),
       Level::critical, foundation::DiagnosticLog::Level::warning, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(foundation::SystemPressureMonitor::rawValue(c.level));
    EventsKit e;
    e.state->shortcuts().startHotkeyListener();
    e.state->runtimeEvents().startMemoryPressureMonitoring();
    e.state->runtimeEvents().startMemoryPressureMonitoring();
    ASSERT_TRUE(e.kit.pressure);
    e.kit.pressure(c.flags);
    e.kit.main.runUntilIdle();
    EXPECT_EQ(e.state->runtimeEvents().memoryPressureLevel.get(), c.level);
    const auto records = e.kit.records("system.memory_pressure");
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, c.recordLevel);
    EXPECT_EQ(records[0].metadata.at("level"), foundation::SystemPressureMonitor::rawValue(c.level));
    const auto snapshots = e.kit.records("process.snapshot");
    ASSERT_FALSE(snapshots.empty());
    EXPECT_EQ(snapshots[0].metadata.at("reason"), "system_memory_pressure");
    EXPECT_EQ(e.state->shortcuts().hotkeyProtectionState.get().has_value(), c.paused);
    EXPECT_EQ(e.state->shortcuts().hotkeyActive(), !c.paused);
    EXPECT_EQ(e.kit.records("hotkey.protective_state.entered").size(), c.paused ? 1U : 0U);
  }
}

TEST(RuntimeEventsTest, SnapshotTimerTakesOneAtOnceAndThenOnePerInterval) {
  EventsKit e;
  e.state->runtimeEvents().scheduleProcessSnapshotTimer("recording_start", 1.0);
  EXPECT_EQ(e.state->runtimeEvents().processSnapshotIntervalSeconds(), 1.0);
  e.kit.main.advance(2500ms);
  const auto snapshots = e.kit.records("process.snapshot");
  ASSERT_EQ(snapshots.size(), 3U);
  EXPECT_EQ(snapshots[0].metadata.at("reason"), "recording_start");
  EXPECT_EQ(snapshots[1].metadata.at("reason"), "periodic");
  EXPECT_EQ(snapshots[0].metadata.at("appState"), "awaitingAccessibility");
  e.state->runtimeEvents().scheduleProcessSnapshotTimer("capture_finished", 30.0);
  e.kit.main.advance(20s);
  EXPECT_EQ(e.kit.records("process.snapshot").size(), 4U);
}

TEST(RuntimeEventsTest, ProtectivePauseRecords) {
  struct Case {
    std::optional<double> delay;
    bool requiresRestart;
    std::string_view delayText;
  };
  const Case cases[] = {{7.9, false, "7"}, {std::nullopt, true, "none"}};
  for (const auto& c : cases) {
    EventsKit e;
    CaptureSessionTestKit::setState(e.state->captureSession(), app::State::ready);
    e.state->shortcuts().enterHotkeyProtectiveState(
        {"tap_timeout", 2, c.requiresRestart, runtime::WallTime{}, c.delay}, "event_tap");
    const auto records = e.kit.records("hotkey.protective_state.entered");
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].metadata,
              (foundation::DiagnosticLog::Metadata{{"autoResumeDelaySeconds", std::string(c.delayText)},
                                                   {"reason", "tap_timeout"},
                                                   {"recentDisableCount", "2"},
                                                   {"requiresRestart", c.requiresRestart ? "true" : "false"},
                                                   {"source", "event_tap"}}));
    if (c.requiresRestart) {
      EXPECT_EQ(e.state->pillPresenter().pillErrorState().get(), pill_errors::hotkeysNeedRestart());
    } else {
      EXPECT_EQ(e.state->pillPresenter().transientFeedback().get(),
                TransientPillState(TransientPillState::Simple::hotkeysRecovering));
      e.kit.main.advance(4s);
      EXPECT_FALSE(e.state->pillPresenter().transientFeedback().get());
    }
  }
}

// Any program can open the app's links: a forged one never shows a state that is not true.
TEST(RuntimeEventsTest, OpenedURLsShowOnlyATrueAccountNotice) {
  struct Case {
    std::string_view url;
    bool signedIn;
    std::optional<std::string> notice;
  };
  const Case cases[] = {
      {"tavrin://auth/logout", false, "Signed out of Tavrin."},
      {"tavrin://auth/logout", true, std::nullopt},
      {"tavrin://auth/callback?code=1&state=2", false, std::nullopt},
      {"tavrin://AUTH/callback", false, std::nullopt},
      {"tavrin://auth/other", false, std::nullopt},
      {"Tavrin://auth/callback", false, std::nullopt},
      {"https://auth/callback", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EventsKit e;
    if (c.signedIn) e.state->account().tavrinSession = backend::TavrinSessionSnapshot{};
    e.state->account().handleOpenURL(c.url);
    EXPECT_EQ(e.state->account().tavrinAccountNotice.get(), c.notice);
    EXPECT_EQ(e.state->account().tavrinSession.get().has_value(), c.signedIn) << "a link signs nobody out";
  }
  AppStateKit withoutBackend;
  auto state = withoutBackend.make();
  state->account().handleOpenURL("tavrin://auth/logout");
  EXPECT_FALSE(state->account().tavrinAccountNotice.get());
}

// Library edits with synchronisation on.
struct LibraryKit : EventsKit {
  LibraryKit() { state->account().tavrinSync = backend::TavrinSyncSummary{true, std::nullopt}; }
  library::Snippet snippet(std::string phrase) {
    library::Snippet s;
    s.id = foundation::Uuid::random(foundation::SystemRandomSource::shared());
    s.triggerPhrase = std::move(phrase);
    s.content = "text";
    return s;
  }
  std::vector<backend::TavrinSyncedSnippetDelete> tombstones() {
    return state->librarySync().tavrinSyncStateStore().load().snippetDeletes;
  }
};

TEST(RuntimeEventsTest, SnippetDeletionsBecomeOneTombstoneEachAndReturningSnippetsLoseTheirs) {
  LibraryKit k;
  auto kept = k.snippet("sign off");
  k.state->snippetStore().upsert(kept);
  k.kit.main.runUntilIdle();
  EXPECT_TRUE(k.tombstones().empty());

  k.state->snippetStore().deleteSnippet(kept.id);
  k.kit.main.runUntilIdle();
  auto tombstones = k.tombstones();
  ASSERT_EQ(tombstones.size(), 1U);
  EXPECT_EQ(tombstones[0].id, kept.id.uuidString());
  const auto firstDeletion = tombstones[0].deletedAt;

  // Back again: its tombstone goes with the next recorded deletion.
  k.kit.main.advance(5s);
  k.state->snippetStore().upsert(kept);
  auto other = k.snippet("other");
  k.state->snippetStore().upsert(other);
  k.kit.main.runUntilIdle();
  k.state->snippetStore().deleteSnippet(other.id);
  k.kit.main.runUntilIdle();
  tombstones = k.tombstones();
  ASSERT_EQ(tombstones.size(), 1U);
  EXPECT_EQ(tombstones[0].id, other.id.uuidString());

  k.state->snippetStore().deleteSnippet(kept.id);
  k.kit.main.runUntilIdle();
  tombstones = k.tombstones();
  ASSERT_EQ(tombstones.size(), 2U);
  EXPECT_EQ(tombstones[1].id, kept.id.uuidString());
  EXPECT_GT(tombstones[1].deletedAt, firstDeletion);
  EXPECT_EQ(k.state->librarySync().observedSnippets(), k.state->snippetStore().snippets());
}

TEST(RuntimeEventsTest, VocabularyDeletionsAreRecordedToo) {
  LibraryKit k;
  library::CustomVocabulary::Context context{
      k.kit.defaults(), k.kit.environment->directories().applicationSupportDirectory, k.kit.main.clock()};
  library::CustomVocabulary::saveEntries({{"E1", "Quorral", std::nullopt, runtime::WallTime{}}}, context);
  k.kit.main.runUntilIdle();
  library::CustomVocabulary::saveEntries({}, context);
  k.kit.main.runUntilIdle();
  const auto deletes = k.state->librarySync().tavrinSyncStateStore().load().vocabularyDeletes;
  ASSERT_EQ(deletes.size(), 1U);
  EXPECT_EQ(deletes[0].id, "E1");
}

TEST(RuntimeEventsTest, SmallDiagnosticHelpers) {
  EventsKit e;
  const std::pair<app::State, std::string_view> names[] = {
      {app::State::awaitingMicrophone, "awaitingMicrophone"},
      {app::State::modelLoadFailed, "modelLoadFailed"},
      {app::State::transcribing, "transcribing"}};
  for (const auto& [value, name] : names) {
    CaptureSessionTestKit::setState(e.state->captureSession(), value);
    EXPECT_EQ(e.state->diagnostics().stateDiagnosticName(), name);
  }
  EXPECT_EQ(formattedFloatList({0.5F, 1.0F / 3.0F}), (std::vector<std::string>{"0.500", "0.333"}));
  EXPECT_EQ(firstStrings(std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}}),
            (std::vector<std::string>{"a", "b"}));
  const auto inputs = e.state->formatting().managedLocalPolicyInputs();
  EXPECT_FALSE(inputs.activeProvider);
  EXPECT_FALSE(inputs.isInUseByCapture);
  EXPECT_TRUE(inputs.llmPostProcessingEnabled);
}

}  // namespace
}  // namespace tavrin::app
