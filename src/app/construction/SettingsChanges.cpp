// What happens when a setting is assigned: the key it is stored under, the service that is
// told, and where an unchanged value is ignored. The same setters apply the stored values
// while the app state is built; isHydratingStoredPreferences holds back the side effects
// of the live preview and the muting setting then.
#include "app/AppState.h"
#include "app/ask/Ask.h"
#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/settings/SettingsKeys.h"
#include "app/speech/LivePreview.h"
#include "app/speech/SpeechModel.h"
#include "library/history/TranscriptionHistory.h"

namespace tavrin::app {

void AppState::setStylesEnabled(bool enabled) {
  stylesEnabled = enabled;
  defaults().setBool(settings_keys::kStylesEnabled, enabled);
}

void AppState::setPillVisible(bool visible) {
  pillPresenter_->setPillVisible(visible);
  defaults().setBool(settings_keys::kPillVisible, visible);
}

void AppState::setDictionaryBoostingEnabled(bool enabled) {
  dictionaryBoostingEnabled = enabled;
  defaults().setBool(settings_keys::kDictionaryBoostingEnabled, enabled);
  // The launch prepares it once the stored settings are in.
  if (!isHydratingStoredPreferences_)
    speechModel_->prepareVocabularyModelIfNeeded("dictionary_boosting_enabled");
}

void AppState::setThemePreference(ThemePreference preference) {
  if (themePreference.get() == preference) return;
  themePreference = preference;
  defaults().setString(settings_keys::kThemePreference, std::string(foundation::wireValue(preference)));
  applyThemeAppearance();
}

void AppState::setLaunchAtLogin(bool enabled) {
  launchAtLogin = enabled;
  applyLaunchAtLoginChange(false);
}

// A failed change is corrected once to the login item's real status; the correction does
// not correct itself again, so repeated failures cannot recurse.
void AppState::applyLaunchAtLoginChange(bool correcting) {
  if (!loginItem_) return;
  try {
    if (launchAtLogin.get()) {
      loginItem_->registerItem();
    } else {
      loginItem_->unregisterItem();
    }
  } catch (const LoginItemError& error) {
    log_.warning("login_item.toggle_failed", std::string("Launch at login toggle failed: ") + error.what(),
                 "app");
    if (!correcting) {
      launchAtLogin = loginItem_->status() == LoginItem::Status::enabled;
      applyLaunchAtLoginChange(true);
    }
  }
  if (loginItem_->status() == LoginItem::Status::requiresApproval) loginItem_->openSystemSettingsLoginItems();
}

void AppState::setLiveTranscriptPreviewEnabled(bool enabled) {
  if (liveTranscriptPreviewEnabled.get() == enabled) return;
  liveTranscriptPreviewEnabled = enabled;
  defaults().setBool(settings_keys::kLiveTranscriptPreviewEnabled, enabled);
  if (isHydratingStoredPreferences_) return;
  if (!livePreview_->isLiveTranscriptPreviewActive()) {
    livePreview_->discardLivePreviewProvider();
    return;
  }
  livePreview_->makeLivePreviewProvider("settings_toggle");
  if (captureSession().state().get() == State::recording &&
      captureSession().recordingStartupState() == RecordingStartupState::active)
    livePreview_->startLiveTranscriptPreview();
}

void AppState::setMuteOtherAudioWhileRecording(bool enabled) {
  if (audioInput_->muteOtherAudioWhileRecording.get() == enabled) return;
  audioInput_->setMuteOtherAudioWhileRecording(enabled);
  defaults().setBool(settings_keys::kMuteOtherAudioWhileRecording, enabled);
  if (!isHydratingStoredPreferences_) audioInput_->applyMuteOtherAudioSetting();
}

void AppState::setSaveRecentContentOnThisMac(bool enabled) {
  saveRecentContentOnThisMac = enabled;
  defaults().setBool(settings_keys::kSaveRecentContent, enabled);
  applyContentRetention(enabled);
}

void AppState::applyContentRetention(bool enabled) {
  auto& history = *transcriptionHistory_;
  if (history.contentRetentionEnabled() == enabled) return;
  history.setContentRetentionEnabled(enabled);
  if (enabled) {
    history.save();
  } else {
    history.stripRetainedContent();
  }
}

void AppState::applyThemeAppearance() {
  if (!windows_) return;
  const auto preference = themePreference.get();
  windows_->applyAppearance(
      preference == ThemePreference::system ? std::nullopt : std::optional<ThemePreference>(preference));
}

void AppState::setAskEnabled(bool enabled) {
  if (ask().commandModeEnabled().get() == enabled) return;
  ask().setCommandModeEnabled(enabled);
  defaults().setBool(settings_keys::kCommandModeEnabled, enabled);
  ask().applyAskEnabled(enabled);
}

}  // namespace tavrin::app
