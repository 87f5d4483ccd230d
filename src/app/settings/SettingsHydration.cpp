// Loading the stored settings into the published properties while the app state is built,
// with the defaults of settings never stored and the rules for older keys. Each handler
// runs once, seeing isHydratingStoredPreferences, so only side effects it allows happen.
#include "app/AppState.h"
#include "app/audio/AudioInput.h"
#include "app/settings/SettingsKeys.h"

namespace tavrin::app {

namespace {

backend::FormattingMode storedFormattingMode(const foundation::UserDefaults& defaults) {
  return defaults.string(settings_keys::kFormattingMode) == std::optional<std::string>("local")
             ? backend::FormattingMode::local
             : backend::FormattingMode::cloud;
}

}  // namespace

void AppState::hydrateStoredPreferences() {
  isHydratingStoredPreferences_ = true;
  auto& stored = defaults();
  hydrateShortcutBindings();
  commandModeEnabled = stored.boolean(settings_keys::kCommandModeEnabled, true);
  formatting_->formattingMode = storedFormattingMode(stored);
  formatting_->setFormattingMode(formatting_->formattingMode.get());
  if (auto text = stored.string(settings_keys::kCommandModeModelSource)) {
    if (auto source = commandModeModelSourceFromStoredValue(*text)) commandModeModelSource = *source;
  }
  assistantGlobalInstructions =
      stored.string(defaultsKey(AssistantInstructionSlot::globalWriting)).value_or("");
  assistantEmailInstructions = stored.string(defaultsKey(AssistantInstructionSlot::email)).value_or("");
  assistantMessagingInstructions =
      stored.string(defaultsKey(AssistantInstructionSlot::messaging)).value_or("");
  formatting_->setLLMPostProcessingEnabled(stored.boolean(settings_keys::kLLMPostProcessingEnabled, true));
  // Older builds called the styles switch context awareness; its value seeds the new key.
  if (!stored.contains(settings_keys::kStylesEnabled))
    stored.setBool(settings_keys::kStylesEnabled,
                   stored.boolean(settings_keys::kContextAwarenessEnabled, true));
  setStylesEnabled(stored.boolean(settings_keys::kStylesEnabled));
  setPillVisible(stored.boolean(settings_keys::kPillVisible, false));
  setLiveTranscriptPreviewEnabled(stored.boolean(settings_keys::kLiveTranscriptPreviewEnabled, false));
  const bool muteWasStored = stored.contains(settings_keys::kMuteOtherAudioWhileRecording);
  setMuteOtherAudioWhileRecording(stored.boolean(settings_keys::kMuteOtherAudioWhileRecording, true));
  if (!muteWasStored)
    stored.setBool(settings_keys::kMuteOtherAudioWhileRecording,
                   audioInput_->muteOtherAudioWhileRecording.get());
  setSaveRecentContentOnThisMac(stored.boolean(settings_keys::kSaveRecentContent, true));
  hydrateDiagnosticsSwitches();
  hydrateScreenContext();
  stored.setBool(settings_keys::kDeterministicFastPathV2Enabled, true);
  setDictionaryBoostingEnabled(stored.boolean(settings_keys::kDictionaryBoostingEnabled, true));
  setThemePreference(
      foundation::fromWireValue<ThemePreference>(stored.string(settings_keys::kThemePreference).value_or(""))
          .value_or(ThemePreference::system));
  // A custom hands-free mode without its binding could never trigger: fall back to linked.
  if (handsFreeMode.get() == shortcuts::HandsFreeShortcutMode::custom && !customHandsFreeBinding.get()) {
    handsFreeMode = shortcuts::HandsFreeShortcutMode::linked;
    stored.setString(shortcutSettingsStore_->handsFreeModeKey, "linked");
  }
  stored.remove(settings_keys::kLegacyTranscriptionBackend);
}

void AppState::hydrateShortcutBindings() {
  auto& store = *shortcutSettingsStore_;
  shortcutBinding = store.loadDictateBinding();
  commandShortcutBinding = store.loadCommandBinding();
  // The store reads a missing custom binding as its default; the app state tells the two apart.
  const auto custom = defaults().contains(store.customHandsFreeKey)
                          ? std::optional<shortcuts::ShortcutBinding>(store.loadCustomHandsFreeBinding())
                          : std::nullopt;
  handsFreeMode = store.loadHandsFreeMode();
  promotionBinding = store.loadPromotionBinding();
  customHandsFreeBinding = custom;
}

void AppState::hydrateDiagnosticsSwitches() {
  auto& stored = defaults();
  setAskDiagnosticsPanelUnlocked(stored.boolean(settings_keys::kAskDiagnosticsPanelUnlocked, false));
  setAskDiagnosticsSaveDebugBundlesEnabled(
      stored.boolean(settings_keys::kAskDiagnosticsSaveDebugBundles, false));
  setAskDiagnosticsUploadDebugTracesEnabled(
      stored.boolean(settings_keys::kAskDiagnosticsUploadDebugTraces, false) &&
      askDiagnosticsSaveDebugBundlesEnabled.get());
}

void AppState::hydrateScreenContext() {
  auto& stored = defaults();
  screenContextSettingsOpened = stored.boolean(settings_keys::kScreenContextSettingsOpened, false);
  screenContextSetupReturnPending = stored.boolean(settings_keys::kScreenContextReturnToSetup, false);
  refreshScreenContextAccessStatus();
}

}  // namespace tavrin::app
