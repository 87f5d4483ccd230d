#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppStateTestKit.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/events/RuntimeEvents.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "app/shortcuts/Shortcuts.h"
#include "formatting/local/ManagedLocalLayout.h"
#include "testsupport/Command.h"

namespace tavrin::app {
namespace {

using testing::AppStateKit;

enum class RecoveryListener { running, dead, deadAndUnrecoverable };

// The shortcuts paused as the listener's protective disable pauses them, with the listener
// in the state the case asks for.
struct RecoveryFixture {
  explicit RecoveryFixture(bool requiresRestart, RecoveryListener listener) {
    kit.useLogOnVirtualClock(false);
    state = kit.make();
    CaptureSessionTestKit::setState(state->captureSession(), app::State::ready);
    state->shortcuts().startHotkeyListener();
    const auto info =
        state->shortcuts().hotkeyManager().enterProtectiveDisable("tap_timeout", requiresRestart, false);
    state->shortcuts().enterHotkeyProtectiveState(info, "event_tap");
    if (listener != RecoveryListener::running) kit.taps.last->die();
    if (listener == RecoveryListener::deadAndUnrecoverable) kit.taps.failWith = "no display";
  }
  AppStateKit kit;
  std::shared_ptr<AppState> state;
};

TEST(RecoveryActionsTest, ResumingPausedShortcuts) {
  struct Case {
    std::string_view name;
    bool requiresRestart;
    RecoveryListener listener;
    bool automatic;
    bool paused;
    bool hotkeysActive;
    bool restoredNotice;
    std::size_t resumedRecords;
    std::optional<std::string> pauseReason;
  };
  const Case cases[] = {
      {"a live listener comes back", false, RecoveryListener::running, false, false, true, true, 1, {}},
      {"a restart is required: the card asks for it", true, RecoveryListener::running, false, true, false,
       false, 0, "tap_timeout"},
      {"a dead listener is made again", false, RecoveryListener::dead, true, false, true, true, 0, {}},
      {"one that cannot be made needs a restart", false, RecoveryListener::deadAndUnrecoverable, false, true,
       false, false, 0, "tap_reinstall_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecoveryFixture f(c.requiresRestart, c.listener);
    f.state->shortcuts().resumeHotkeysAfterProtectivePause(c.automatic);
    const auto protection = f.state->shortcuts().hotkeyProtectionState.get();
    EXPECT_EQ(protection.has_value(), c.paused);
    if (protection) {
      EXPECT_EQ(protection->reason, c.pauseReason.value_or(""));
      EXPECT_TRUE(protection->requiresRestart);
      EXPECT_EQ(f.state->pillPresenter().pillErrorState().get(), pill_errors::hotkeysNeedRestart());
    } else {
      EXPECT_FALSE(f.state->pillPresenter().pillErrorState().get());
    }
    EXPECT_EQ(f.state->shortcuts().hotkeyActive(), c.hotkeysActive);
    EXPECT_EQ(f.state->pillPresenter().transientFeedback().get() ==
                  TransientPillState(TransientPillState::Simple::hotkeysRestored),
              c.restoredNotice);
    const auto resumed = f.kit.records("hotkey.protective_state.resumed");
    ASSERT_EQ(resumed.size(), c.resumedRecords);
    if (!resumed.empty()) {
      EXPECT_EQ(resumed[0].metadata.at("trigger"), c.automatic ? "automatic" : "manual");
    }
  }
}

TEST(RecoveryActionsTest, TheAutomaticResumeWaitsWhileMemoryIsShort) {
  RecoveryFixture f(false, RecoveryListener::running);
  for (const auto level : {foundation::SystemPressureMonitor::Level::warning,
                           foundation::SystemPressureMonitor::Level::critical}) {
    f.state->runtimeEvents().memoryPressureLevel = level;
    f.state->shortcuts().autoResumeHotkeysIfAllowed();
    EXPECT_TRUE(f.state->shortcuts().hotkeyProtectionState.get());
    EXPECT_FALSE(f.state->shortcuts().hotkeyActive());
  }
  const auto deferred = f.kit.records("hotkey.protective_state.auto_resume_deferred");
  ASSERT_EQ(deferred.size(), 2u);
  EXPECT_EQ(deferred[1].metadata.at("memoryPressureLevel"), "critical");

  f.state->runtimeEvents().memoryPressureLevel = foundation::SystemPressureMonitor::Level::normal;
  f.state->shortcuts().autoResumeHotkeysIfAllowed();
  EXPECT_FALSE(f.state->shortcuts().hotkeyProtectionState.get());
  EXPECT_TRUE(f.state->shortcuts().hotkeyActive());
  const auto resumed = f.kit.records("hotkey.protective_state.resumed");
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0].metadata.at("trigger"), "automatic");
}

TEST(RecoveryActionsTest, AListenerThatCannotComeBackRecordsTheManualResume) {
  RecoveryFixture f(false, RecoveryListener::deadAndUnrecoverable);
  f.state->shortcuts().resumeHotkeysAfterProtectivePause(false);
  const auto entered = f.kit.records("hotkey.protective_state.entered");
  ASSERT_EQ(entered.size(), 2U);
  EXPECT_EQ(entered[1].metadata.at("source"), "resume_manual");
  EXPECT_EQ(entered[1].metadata.at("reason"), "tap_reinstall_failed");
}

struct ExportFixture {
  ExportFixture() {
    folder = std::filesystem::temp_directory_path() /
             ("tavrin-recovery-export-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(folder);
    kit.services.diagnosticsExport.outputDirectory = folder / "Downloads";
    kit.services.diagnosticsExport.temporaryDirectory = folder;
    kit.services.diagnosticsExport.crashReportsDirectory = folder / "crashes";
    kit.services.diagnosticsExport.clock = &kit.main.clock();
  }
  ~ExportFixture() {
    state.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  AppStateKit kit;
  std::filesystem::path folder;
  std::shared_ptr<AppState> state;
};

TEST(RecoveryActionsTest, ExportRevealsTheZipOrSaysWhyItFailed) {
  struct Case {
    std::string_view name;
    std::filesystem::path archiver;
    bool revealed;
    std::optional<std::string> errorMessage;
  };
  const Case cases[] = {
      {"zipped and shown", "/usr/bin/zip", true, std::nullopt},
      {"the archiver fails", "/bin/false", false,
       "Failed to export: Failed to create diagnostics zip (status 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExportFixture f;
    f.kit.services.diagnosticsExport.archiver = c.archiver;
    f.state = f.kit.make();
    f.state->diagnostics().exportDiagnostics();
    EXPECT_TRUE(f.state->diagnostics().diagnosticsExportInProgress.get())
        << "the bundle is made off the main thread";
    EXPECT_TRUE(f.kit.windows->revealed.empty());
    f.kit.main.runUntilIdle();
    EXPECT_FALSE(f.state->diagnostics().diagnosticsExportInProgress.get());
    EXPECT_EQ(f.state->statusLines().errorMessage().get(), c.errorMessage);
    ASSERT_EQ(f.kit.windows->revealed.size(), c.revealed ? 1U : 0U);
    if (c.revealed) {
      const auto& zip = f.kit.windows->revealed[0];
      EXPECT_EQ(zip.parent_path(), f.folder / "Downloads");
      EXPECT_EQ(zip.extension(), ".zip");
      EXPECT_TRUE(std::filesystem::is_regular_file(zip));
    }
  }
}

TEST(RecoveryActionsTest, TheExportCarriesTheLocalServersLogsAndNothingElseOfItsFolder) {
  ExportFixture f;
  const auto serverFolder = formatting::managed_local_layout::runtimeFolder();
  std::filesystem::create_directories(serverFolder);
  for (const char* name : {"managed-local-profile-1-8093.log", "tavrin-local-model",
                           "managed-local-8093-7.json", ".managed-local-api-key-7"})
    std::ofstream(serverFolder / name) << "x";
  f.state = f.kit.make();
  f.state->diagnostics().exportDiagnostics();
  f.kit.main.runUntilIdle();
  ASSERT_EQ(f.kit.windows->revealed.size(), 1U) << f.state->statusLines().errorMessage().get().value_or("");
  const auto listing =
      testsupport::runCommand("zipinfo -1 " + testsupport::shellQuoted(f.kit.windows->revealed[0].string()));
  // The entries of the server's folder, below the bundle's top folder.
  std::vector<std::string> serverEntries;
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) {
    const auto entry = line.substr(line.find('/') + 1);
    if (entry.starts_with("managed-local-daemon-logs/")) serverEntries.push_back(entry);
  }
  std::sort(serverEntries.begin(), serverEntries.end());
  EXPECT_EQ(serverEntries,
            (std::vector<std::string>{"managed-local-daemon-logs/",
                                      "managed-local-daemon-logs/managed-local-profile-1-8093.log"}));
  std::filesystem::remove_all(serverFolder);
}

}  // namespace
}  // namespace tavrin::app
