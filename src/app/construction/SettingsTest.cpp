#include <gtest/gtest.h>

#include <functional>

#include "app/AppStateTestKit.h"
#include "app/account/Account.h"
#include "app/ask/Ask.h"
#include "app/ask/AskDiagnostics.h"
#include "app/ask/AssistantInstructions.h"
#include "app/audio/AudioInput.h"
#include "app/formatting/Formatting.h"
#include "app/formatting/FormattingTestKit.h"
#include "app/pill/PillPresenter.h"
#include "app/speech/LivePreview.h"
#include "app/startup/Onboarding.h"

namespace tavrin::app {
namespace {

using testing::AppStateKit;
using FormattingMode = backend::FormattingMode;
using HandsFree = shortcuts::HandsFreeShortcutMode;

TEST(SettingsHydrationTest, EmptySettingsGiveTheDefaultsAndWriteTheKeysTheyMust) {
  AppStateKit kit;
  kit.defaults().setString("transcriptionBackend", "whisper");
  auto state = kit.make();
  EXPECT_EQ(state->shortcuts().handsFreeMode.get(), HandsFree::linked);
  EXPECT_TRUE(state->ask().commandModeEnabled().get());
  EXPECT_EQ(state->formatting().formattingMode().get(), FormattingMode::cloud);
  EXPECT_EQ(state->assistantInstructions().assistantGlobalInstructions.get(), "");
  EXPECT_EQ(state->assistantInstructions().assistantEmailInstructions.get(), "");
  EXPECT_EQ(state->assistantInstructions().assistantMessagingInstructions.get(), "");
  EXPECT_TRUE(state->formatting().llmPostProcessingEnabled().get());
  EXPECT_TRUE(state->stylesEnabled.get());
  EXPECT_FALSE(state->pillPresenter().pillVisible().get());
  EXPECT_FALSE(state->liveTranscriptPreviewEnabled.get());
  EXPECT_TRUE(state->audioInput().muteOtherAudioWhileRecording.get());
  EXPECT_TRUE(state->saveRecentContentOnThisMac.get());
  EXPECT_FALSE(state->askDiagnostics().askDiagnosticsPanelUnlocked().get());
  EXPECT_FALSE(state->askDiagnostics().askDiagnosticsSaveDebugBundlesEnabled().get());
  EXPECT_FALSE(state->askDiagnostics().askDiagnosticsUploadDebugTracesEnabled().get());
  EXPECT_FALSE(state->account().tavrinAccountResumeHint.get());
  EXPECT_FALSE(state->onboarding().screenContextSettingsOpened.get());
  EXPECT_FALSE(state->onboarding().screenContextSetupReturnPending.get());
  EXPECT_EQ(state->onboarding().screenContextAccessStatus.get(), app::ScreenContextAccessStatus::notSetUp);
  EXPECT_TRUE(state->dictionaryBoostingEnabled.get());
  EXPECT_EQ(state->themePreference.get(), ThemePreference::system);

  auto& stored = kit.defaults();
  EXPECT_EQ(stored.object("stylesEnabled"), std::optional<foundation::UserDefaultsValue>(true));
  EXPECT_EQ(stored.object("audioPlayback.muteOtherAudioWhileRecording"),
            std::optional<foundation::UserDefaultsValue>(true));
  EXPECT_EQ(stored.object("formatting.deterministicFastPathV2Enabled"),
            std::optional<foundation::UserDefaultsValue>(true));
  EXPECT_EQ(stored.string("formattingMode"), "cloud");
  EXPECT_FALSE(stored.contains("transcriptionBackend"));
  EXPECT_FALSE(stored.contains("themePreference"));
}

// One stored situation and what the loaded state shows.
struct HydrationCase {
  std::string_view name;
  std::function<void(AppStateKit&)> store;
  std::function<void(AppStateKit&, AppState&)> expect;
};

TEST(SettingsHydrationTest, StoredValuesAndOlderKeys) {
  const HydrationCase cases[] = {
      {"context awareness seeds styles",
       [](AppStateKit& kit) { kit.defaults().setBool("contextAwarenessEnabled", false); },
       [](AppStateKit& kit, AppState& state) {
         EXPECT_FALSE(state.stylesEnabled.get());
         EXPECT_EQ(kit.defaults().object("stylesEnabled"),
                   std::optional<foundation::UserDefaultsValue>(false));
       }},
      {"styles key wins over context awareness",
       [](AppStateKit& kit) {
         kit.defaults().setBool("contextAwarenessEnabled", false);
         kit.defaults().setBool("stylesEnabled", true);
       },
       [](AppStateKit&, AppState& state) { EXPECT_TRUE(state.stylesEnabled.get()); }},
      {"upload needs saving",
       [](AppStateKit& kit) { kit.defaults().setBool("composeDiagnostics.uploadDebugTraces", true); },
       [](AppStateKit&, AppState& state) {
         EXPECT_FALSE(state.askDiagnostics().askDiagnosticsUploadDebugTracesEnabled().get());
       }},
      {"upload with saving",
       [](AppStateKit& kit) {
         kit.defaults().setBool("composeDiagnostics.uploadDebugTraces", true);
         kit.defaults().setBool("composeDiagnostics.saveDebugBundles", true);
       },
       [](AppStateKit&, AppState& state) {
         EXPECT_TRUE(state.askDiagnostics().askDiagnosticsUploadDebugTracesEnabled().get());
       }},
      {"custom hands-free without a binding",
       [](AppStateKit& kit) { kit.defaults().setString("handsFreeShortcutMode", "custom"); },
       [](AppStateKit& kit, AppState& state) {
         EXPECT_EQ(state.shortcuts().handsFreeMode.get(), HandsFree::linked);
         EXPECT_EQ(kit.defaults().string("handsFreeShortcutMode"), "linked");
       }},
      {"custom hands-free with a binding",
       [](AppStateKit& kit) {
         kit.defaults().setString("handsFreeShortcutMode", "custom");
         shortcuts::ShortcutSettingsStore(kit.environment->sharedDefaults())
             .saveCustomHandsFreeBinding(
                 shortcuts::ShortcutBinding::modifierOnly(shortcuts::keyCodes::leftShift));
       },
       [](AppStateKit&, AppState& state) {
         EXPECT_EQ(state.shortcuts().handsFreeMode.get(), HandsFree::custom);
         EXPECT_EQ(state.shortcuts().customHandsFreeBinding.get(),
                   shortcuts::ShortcutBinding::modifierOnly(shortcuts::keyCodes::leftShift));
       }},
      {"formatting mode is case-sensitive",
       [](AppStateKit& kit) { kit.defaults().setString("formattingMode", "Local"); },
       [](AppStateKit& kit, AppState& state) {
         EXPECT_EQ(state.formatting().formattingMode().get(), FormattingMode::cloud);
         EXPECT_EQ(kit.defaults().string("formattingMode"), "cloud");
       }},
      {"local formatting", [](AppStateKit& kit) { kit.defaults().setString("formattingMode", "local"); },
       [](AppStateKit&, AppState& state) {
         EXPECT_EQ(state.formatting().formattingMode().get(), FormattingMode::local);
       }},
      {"theme is case-sensitive",
       [](AppStateKit& kit) { kit.defaults().setString("themePreference", "Dark"); },
       [](AppStateKit&, AppState& state) {
         EXPECT_EQ(state.themePreference.get(), ThemePreference::system);
       }},
      {"dark theme", [](AppStateKit& kit) { kit.defaults().setString("themePreference", "dark"); },
       [](AppStateKit& kit, AppState& state) {
         EXPECT_EQ(state.themePreference.get(), ThemePreference::dark);
         EXPECT_EQ(kit.windows->appearance, std::optional<ThemePreference>(ThemePreference::dark));
       }},
      {"screen capture already granted",
       [](AppStateKit& kit) {
         kit.screenCapture->granted = true;
         kit.defaults().setBool("screenContext.setupInitiated", false);
       },
       [](AppStateKit&, AppState& state) {
         EXPECT_EQ(state.onboarding().screenContextAccessStatus.get(),
                   app::ScreenContextAccessStatus::available);
       }},
      {"screen capture set-up started",
       [](AppStateKit& kit) { kit.defaults().setBool("screenContext.setupInitiated", true); },
       [](AppStateKit&, AppState& state) {
         EXPECT_EQ(state.onboarding().screenContextAccessStatus.get(),
                   app::ScreenContextAccessStatus::waitingForSettings);
       }},
      {"stored switches",
       [](AppStateKit& kit) {
         auto& d = kit.defaults();
         d.setBool("commandModeEnabled", false);
         d.setBool("llmPostProcessingEnabled", false);
         d.setBool("pillVisible", true);
         d.setBool("liveTranscriptPreviewEnabled", true);
         d.setBool("audioPlayback.muteOtherAudioWhileRecording", false);
         d.setBool("dictionaryBoostingEnabled", false);
         d.setString("assistantInstructions.globalWriting", "Be brief.");
         d.setBool("screenContext.returnToSetupAfterRelaunch", true);
       },
       [](AppStateKit& kit, AppState& state) {
         EXPECT_FALSE(state.ask().commandModeEnabled().get());
         EXPECT_FALSE(state.formatting().llmPostProcessingEnabled().get());
         EXPECT_TRUE(state.pillPresenter().pillVisible().get());
         EXPECT_TRUE(state.liveTranscriptPreviewEnabled.get());
         EXPECT_FALSE(state.audioInput().muteOtherAudioWhileRecording.get());
         EXPECT_FALSE(state.dictionaryBoostingEnabled.get());
         EXPECT_EQ(state.assistantInstructions().assistantGlobalInstructions.get(), "Be brief.");
         EXPECT_TRUE(state.onboarding().screenContextSetupReturnPending.get());
         EXPECT_EQ(kit.defaults().object("audioPlayback.muteOtherAudioWhileRecording"),
                   std::optional<foundation::UserDefaultsValue>(false));
       }},
      {"resume hint",
       [](AppStateKit& kit) {
         TavrinAccountResumeHint{"acct", "me@example.com", std::nullopt, runtime::WallTime{}}.save(
             kit.defaults());
       },
       [](AppStateKit&, AppState& state) { EXPECT_EQ(state.account().resumeHintEmail(), "me@example.com"); }},
      {"undecodable resume hint",
       [](AppStateKit& kit) { kit.defaults().setData("tavrin.account.resumeHint", {'{'}); },
       [](AppStateKit& kit, AppState& state) {
         EXPECT_FALSE(state.account().tavrinAccountResumeHint.get());
         EXPECT_TRUE(kit.defaults().contains("tavrin.account.resumeHint"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateKit kit;
    c.store(kit);
    auto state = kit.make();
    c.expect(kit, *state);
  }
}

TEST(SettingsHydrationTest, RetentionOffStripsTheHistoryOnce) {
  AppStateKit kit;
  kit.defaults().setBool("privacy.saveRecentContentOnThisMac", false);
  auto state = kit.make();
  EXPECT_FALSE(state->saveRecentContentOnThisMac.get());
  EXPECT_FALSE(state->transcriptionHistory().contentRetentionEnabled());
  state->setSaveRecentContentOnThisMac(true);
  EXPECT_TRUE(state->transcriptionHistory().contentRetentionEnabled());
  EXPECT_TRUE(std::filesystem::exists(state->transcriptionHistory().fileURL()));
}

// Which keys an assignment writes: some settings store every assignment, some only a change.
TEST(SettingsChangesTest, WhatAnAssignmentOfTheCurrentValueWrites) {
  struct Case {
    std::string_view key;
    std::function<void(AppState&)> assignCurrent;
    bool writes;
  };
  const Case cases[] = {
      {"pillVisible", [](AppState& s) { s.setPillVisible(s.pillPresenter().pillVisible().get()); }, true},
      {"stylesEnabled", [](AppState& s) { s.setStylesEnabled(s.stylesEnabled.get()); }, true},
      {"dictionaryBoostingEnabled",
       [](AppState& s) { s.setDictionaryBoostingEnabled(s.dictionaryBoostingEnabled.get()); }, true},
      {"llmPostProcessingEnabled",
       [](AppState& s) {
         s.formatting().setLLMPostProcessingEnabled(s.formatting().llmPostProcessingEnabled().get());
       },
       true},
      {"themePreference", [](AppState& s) { s.setThemePreference(s.themePreference.get()); }, false},
      {"composeDiagnostics.panelUnlocked",
       [](AppState& s) {
         s.askDiagnostics().setAskDiagnosticsPanelUnlocked(
             s.askDiagnostics().askDiagnosticsPanelUnlocked().get());
       },
       false},
      {"composeDiagnostics.saveDebugBundles",
       [](AppState& s) {
         s.askDiagnostics().setAskDiagnosticsSaveDebugBundlesEnabled(
             s.askDiagnostics().askDiagnosticsSaveDebugBundlesEnabled().get());
       },
       false},
      {"composeDiagnostics.uploadDebugTraces",
       [](AppState& s) {
         s.askDiagnostics().setAskDiagnosticsUploadDebugTracesEnabled(
             s.askDiagnostics().askDiagnosticsUploadDebugTracesEnabled().get());
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    AppStateKit kit;
    auto state = kit.make();
    kit.defaults().remove(c.key);
    c.assignCurrent(*state);
    EXPECT_EQ(kit.defaults().contains(c.key), c.writes);
  }
}

TEST(SettingsChangesTest, FormattingModeSwitchesAICleanupOnAndSelectingLocalStoresTheProvider) {
  AppStateKit kit;
  auto state = kit.make();
  state->formatting().setLLMPostProcessingEnabled(false);
  state->formatting().setFormattingMode(FormattingMode::cloud);
  EXPECT_TRUE(state->formatting().llmPostProcessingEnabled().get());
  EXPECT_EQ(kit.defaults().object("llmPostProcessingEnabled"),
            std::optional<foundation::UserDefaultsValue>(true));

  FormattingTestKit::setLLMPostProcessingRuntimeDisabled(state->formatting(), true);
  state->pillPresenter().setPillFeedback(TransientPillState::Simple::smartFormattingDisabled, 1.0, true);
  state->formatting().updateFormattingMode(FormattingMode::cloud, "tavrin_cloud_select");
  EXPECT_FALSE(state->formatting().llmPostProcessingRuntimeDisabled().get());
  EXPECT_FALSE(state->pillPresenter().transientFeedback().get());
  EXPECT_FALSE(state->formatting().llmProviderStore().activeProvider());

  state->pillPresenter().setPillFeedback(TransientPillState::Simple::copiedToClipboard, 1.0, true);
  state->formatting().updateFormattingMode(FormattingMode::local, "wendle_local_select");
  EXPECT_EQ(state->pillPresenter().transientFeedback().get(),
            TransientPillState(TransientPillState::Simple::copiedToClipboard));
  // Switching formatting clears only its own notice: a silence warning stays on the pill.
  const TransientPillState silence(TransientPillState::SilenceWarning{"Built-in Microphone"});
  state->pillPresenter().publishTransientFeedback(silence);
  state->formatting().setAIFormattingEnabledByUser(false, "settings");
  EXPECT_EQ(state->pillPresenter().transientFeedback().get(), silence);
  EXPECT_EQ(state->formatting().llmProviderStore().activeProvider(), formatting::LLMProvider::managedLocal);
  EXPECT_EQ(kit.defaults().string("formattingMode"), "local");
  const auto records = kit.records("formatting.mode_updated");
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[1].metadata,
            (foundation::DiagnosticLog::Metadata{{"mode", "local"}, {"source", "wendle_local_select"}}));
}

TEST(SettingsChangesTest, TurningSavingOffTurnsUploadOffAndUploadNeverRunsAlone) {
  AppStateKit kit;
  auto state = kit.make();
  state->askDiagnostics().setAskDiagnosticsUploadDebugTracesEnabled(true);
  EXPECT_FALSE(state->askDiagnostics().askDiagnosticsUploadDebugTracesEnabled().get());
  EXPECT_EQ(kit.defaults().object("composeDiagnostics.uploadDebugTraces"),
            std::optional<foundation::UserDefaultsValue>(false));

  state->askDiagnostics().setAskDiagnosticsSaveDebugBundlesEnabled(true);
  state->askDiagnostics().setAskDiagnosticsUploadDebugTracesEnabled(true);
  EXPECT_TRUE(state->askDiagnostics().askDiagnosticsUploadDebugTracesEnabled().get());
  state->askDiagnostics().setAskDiagnosticsSaveDebugBundlesEnabled(false);
  EXPECT_FALSE(state->askDiagnostics().askDiagnosticsUploadDebugTracesEnabled().get());
  EXPECT_EQ(kit.defaults().object("composeDiagnostics.saveDebugBundles"),
            std::optional<foundation::UserDefaultsValue>(false));
  EXPECT_EQ(kit.defaults().object("composeDiagnostics.uploadDebugTraces"),
            std::optional<foundation::UserDefaultsValue>(false));
}

TEST(SettingsChangesTest, PillVisibilityAndThemeReachTheWindows) {
  AppStateKit kit;
  auto state = kit.make();
  state->setPillVisible(true);  // no window yet: nothing to do
  auto pill = std::make_shared<FakePillWindow>();
  state->pillPresenter().setPillWindow(pill);
  EXPECT_TRUE(pill->onScreen);
  state->setPillVisible(false);
  EXPECT_FALSE(pill->onScreen);
  state->setThemePreference(ThemePreference::light);
  EXPECT_EQ(kit.windows->appearance, std::optional<ThemePreference>(ThemePreference::light));
  state->setThemePreference(ThemePreference::system);
  EXPECT_EQ(kit.windows->appearance, std::nullopt);
  EXPECT_EQ(kit.defaults().string("themePreference"), "system");
}

TEST(SettingsChangesTest, AFailedLoginItemChangeIsCorrectedOnce) {
  AppStateKit kit;
  kit.loginItem->current = LoginItem::Status::requiresApproval;
  auto state = kit.make();
  kit.loginItem->failWith = "refused";
  state->setLaunchAtLogin(true);
  EXPECT_FALSE(state->launchAtLogin.get());
  EXPECT_EQ(kit.loginItem->registerCalls, 1);
  EXPECT_EQ(kit.loginItem->unregisterCalls, 1);
  EXPECT_EQ(kit.records("login_item.toggle_failed").size(), 2U);
  EXPECT_EQ(kit.records("login_item.toggle_failed")[0].message, "Launch at login toggle failed: refused");
  EXPECT_GE(kit.loginItem->settingsOpened, 1);

  kit.loginItem->failWith.reset();
  kit.loginItem->current = LoginItem::Status::notRegistered;
  state->setLaunchAtLogin(true);
  EXPECT_TRUE(state->launchAtLogin.get());
  EXPECT_EQ(kit.loginItem->current, LoginItem::Status::enabled);
}

TEST(SettingsChangesTest, MutingAndPreviewSideEffectsWaitForTheEndOfLoading) {
  AppStateKit kit;
  kit.defaults().setBool("liveTranscriptPreviewEnabled", true);
  auto state = kit.make();
  EXPECT_TRUE(state->liveTranscriptPreviewEnabled.get());
  // Under the test runner the preview never becomes active.
  EXPECT_FALSE(state->livePreview().isLiveTranscriptPreviewActive());
  state->setMuteOtherAudioWhileRecording(false);
  EXPECT_EQ(kit.defaults().object("audioPlayback.muteOtherAudioWhileRecording"),
            std::optional<foundation::UserDefaultsValue>(false));
}

}  // namespace
}  // namespace tavrin::app
