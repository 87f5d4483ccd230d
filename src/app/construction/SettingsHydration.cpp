// Loading the stored settings into the published properties while the app state is built,
// with the defaults of settings never stored and the rules for older keys. Each handler
// runs once, seeing isHydratingStoredPreferences, so only side effects it allows happen.
#include "app/AppState.h"
#include "app/ask/Ask.h"
#include "app/ask/AskDiagnostics.h"
#include "app/ask/AssistantInstructions.h"
#include "app/audio/AudioInput.h"
#include "app/formatting/Formatting.h"
#include "app/settings/SettingsKeys.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/startup/Onboarding.h"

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
  shortcuts_->hydrateShortcutBindings();
  ask_->setCommandModeEnabled(stored.boolean(settings_keys::kCommandModeEnabled, true));
  formatting_->loadStoredFormattingMode(storedFormattingMode(stored));
  if (auto text = stored.string(settings_keys::kCommandModeModelSource)) {
    if (auto source = commandModeModelSourceFromStoredValue(*text)) ask_->setCommandModeModelSource(*source);
  }
  assistantInstructions_->hydrate();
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
  askDiagnostics_->hydrate();
  onboarding_->hydrateScreenContext();
  stored.setBool(settings_keys::kDeterministicFastPathV2Enabled, true);
  setDictionaryBoostingEnabled(stored.boolean(settings_keys::kDictionaryBoostingEnabled, true));
  setThemePreference(
      foundation::fromWireValue<ThemePreference>(stored.string(settings_keys::kThemePreference).value_or(""))
          .value_or(ThemePreference::system));
  stored.remove(settings_keys::kLegacyTranscriptionBackend);
}

}  // namespace tavrin::app
