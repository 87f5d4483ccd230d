#include "ui/settings/SettingSwitch.h"
#include "app/ask/AskDiagnostics.h"

#include <memory>

#include "app/AppState.h"
#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "audio/SoundCues.h"
#include "foundation/UserDefaults.h"

namespace tavrin::ui::settings {

SettingSwitch publishedSettingSwitch(std::string title, std::string detail,
                                     const runtime::Published<bool>& field,
                                     std::function<void(bool)> setter) {
  return {std::move(title), std::move(detail), [&field] { return field.get(); }, std::move(setter),
          [&field](std::function<void()> changed) {
            return field.subscribe([changed = std::move(changed)](const bool&, const bool&) { changed(); });
          }};
}

SettingSwitch soundEffectsSwitch(foundation::UserDefaults& defaults) {
  const std::string key(audio::SoundCues::kSoundsMutedKey);
  return {"Sound effects", "Play a short sound when a recording starts and stops.",
          [&defaults, key] { return !defaults.boolean(key); },
          [&defaults, key](bool on) { defaults.setBool(key, !on); },
          [&defaults, key](std::function<void()> changed) {
            auto observation = std::make_shared<foundation::UserDefaults::Observation>(
                defaults.observe([key, changed = std::move(changed)](const std::string& changedKey) {
                  if (changedKey == key) changed();
                }));
            return runtime::Subscription([observation] { observation->cancel(); });
          }};
}

std::vector<SettingSwitch> generalSettingSwitches(app::AppState& appState) {
  app::AppState* state = &appState;
  std::vector<SettingSwitch> switches;
  switches.push_back(publishedSettingSwitch("Launch at login", "Start Tavrin when you log in.",
                                            appState.launchAtLogin,
                                            [state](bool on) { state->setLaunchAtLogin(on); }));
  switches.push_back(soundEffectsSwitch(appState.defaults()));
  switches.push_back(publishedSettingSwitch(
      "Mute other audio while recording", "Silence music and videos while you dictate.",
      appState.audioInput().muteOtherAudioWhileRecording,
      [state](bool on) { state->setMuteOtherAudioWhileRecording(on); }));
  switches.push_back(publishedSettingSwitch(
      "Always show the pill", "Keep the pill on screen while Tavrin is idle.",
      appState.pillPresenter().pillVisible(), [state](bool on) { state->setPillVisible(on); }));
  switches.push_back(
      publishedSettingSwitch("Live transcript preview", "Show the words in the pill as you speak.",
                             appState.liveTranscriptPreviewEnabled,
                             [state](bool on) { state->setLiveTranscriptPreviewEnabled(on); }));
  switches.push_back(publishedSettingSwitch(
      "Match the app you write in", "Adapt the formatting to the kind of app the text goes to.",
      appState.stylesEnabled, [state](bool on) { state->setStylesEnabled(on); }));
  switches.push_back(publishedSettingSwitch(
      "Use your dictionary in AI formatting", "Send your dictionary words with formatting and Ask requests.",
      appState.dictionaryBoostingEnabled, [state](bool on) { state->setDictionaryBoostingEnabled(on); }));
  switches.push_back(publishedSettingSwitch(
      "Keep recent content on this computer", "Keep the text of recent dictations in your activity.",
      appState.saveRecentContentOnThisMac, [state](bool on) { state->setSaveRecentContentOnThisMac(on); }));
  return switches;
}

std::vector<SettingSwitch> askDiagnosticsSwitches(app::AppState& appState) {
  app::AppState* state = &appState;
  std::vector<SettingSwitch> switches;
  switches.push_back(publishedSettingSwitch(
      "Save Ask debug bundles", "Keep each Ask request and answer on this computer.",
      appState.askDiagnostics().askDiagnosticsSaveDebugBundlesEnabled(),
      [state](bool on) { state->askDiagnostics().setAskDiagnosticsSaveDebugBundlesEnabled(on); }));
  switches.push_back(publishedSettingSwitch(
      "Upload Ask debug traces", "Ask the server to keep a trace of each request.",
      appState.askDiagnostics().askDiagnosticsUploadDebugTracesEnabled(),
      [state](bool on) { state->askDiagnostics().setAskDiagnosticsUploadDebugTracesEnabled(on); }));
  return switches;
}

}  // namespace tavrin::ui::settings
