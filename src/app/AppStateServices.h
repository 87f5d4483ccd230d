#pragma once
// Everything the app state is built from. The application entry fills the first group; the
// second group is for tests (and benchmarks), and each member left empty is built by the
// construction as the app's own (AppState.h). Plain holder; main executor.

#include <memory>
#include <optional>

#include "app/ask/AskScreenshotting.h"
#include "app/desktop/DesktopSeams.h"
#include "app/reachability/NetworkReachabilityMonitoring.h"
#include "app/session/KeyPressDesktop.h"
#include "audio/AudioInputDeviceManaging.h"
#include "audio/AudioInputUnit.h"
#include "audio/AudioRecording.h"
#include "audio/SoundCue.h"
#include "audio/SystemAudioMuting.h"
#include "audio/SystemAudioOutputControlling.h"
#include "backend/TavrinAPIClient.h"
#include "backend/TavrinAppConfig.h"
#include "backend/TavrinCloudClient.h"
#include "backend/TavrinSessionStoring.h"
#include "backend/WebAuthSession.h"
#include "formatting/LLMPostProcessor.h"
#include "formatting/LLMProviderStore.h"
#include "formatting/local/ManagedLocalSeams.h"
#include "foundation/AppEnvironment.h"
#include "foundation/DiagnosticsExporter.h"
#include "foundation/HttpClient.h"
#include "foundation/SystemPressureMonitor.h"
#include "foundation/UpdateManager.h"
#include "insertion/DisplayImageSource.h"
#include "insertion/Pasteboard.h"
#include "insertion/TextPasting.h"
#include "library/SnippetStore.h"
#include "library/history/TranscriptionHistory.h"
#include "pipeline/TranscriptionProviding.h"
#include "pipeline/VoiceActivityDetector.h"
#include "runtime/RunLoop.h"
#include "shortcuts/HotkeyEventTap.h"
#include "shortcuts/ShortcutSettingsStore.h"
#include "shortcuts/StackSampler.h"

namespace tavrin::platform::pulse {
class PulseConnection;
}
namespace tavrin::shortcuts {
class SyntheticKeyRegistry;
}
namespace tavrin::pipeline {
class LiveTranscriptPreviewProviding;
}

namespace tavrin::app {

struct AppStateServices {
  // The main loop (a VirtualExecutor in tests) and the pool for blocking work.
  runtime::RunLoop& main;
  runtime::Executor& background;
  std::shared_ptr<foundation::AppEnvironment> environment;
  std::shared_ptr<NetworkReachabilityMonitoring> networkReachabilityMonitor;
  std::shared_ptr<audio::AudioInputDeviceManaging> audioInputDeviceManager;
  // The one sound-server connection of the process; when set, the recorder's input units,
  // the output controller and the cue loader not given below are built on it.
  std::shared_ptr<platform::pulse::PulseConnection> soundServer{};
  std::shared_ptr<insertion::TextPasting> paster{};
  std::optional<backend::TavrinAppConfig> tavrinAppConfig{};
  std::shared_ptr<foundation::UpdateManager> updateManager{};
  std::shared_ptr<foundation::HttpClient> http = std::make_shared<foundation::HttpClient>();
  std::shared_ptr<backend::WebAuthSessionFactory> webAuthSessions{};
  // The listener's registry of our own keys, shared with the paster's keystroke sender.
  std::shared_ptr<shortcuts::SyntheticKeyRegistry> syntheticKeys{};
  // None: the X11 listener.
  shortcuts::HotkeyEventTapFactory hotkeyTapFactory{};
  // None: the signal sampler of the main thread.
  std::shared_ptr<shortcuts::StackSampler> stackSampler{};
  std::shared_ptr<AppWindows> windows{};
  std::shared_ptr<ApplicationActivity> application{};
  std::shared_ptr<AccessibilityTrust> accessibilityTrust{};
  // None: the device manager's answer.
  std::shared_ptr<MicrophonePermissionProviding> microphonePermissionProvider{};
  std::shared_ptr<ScreenCapturePermissionProviding> screenCapturePermissionProvider{};
  std::shared_ptr<LoginItem> loginItem{};
  // Ask screenshots; none: the X11 windows and displays.
  std::shared_ptr<AskScreenshotting> askScreenshots{};
  // Dictation pipeline: the speech engine (none: every warm-up fails as not ready), the
  // loaded voice activity detector (none: loaded later by the entry's loader) and the
  // system clipboard a transcript saved after an interruption is put on.
  std::shared_ptr<pipeline::TranscriptionProviding> transcriber{};
  std::shared_ptr<pipeline::VADProcessing> vadProcessor{};
  std::shared_ptr<insertion::Pasteboard> pasteboard{};
  // Loads the voice activity detector off the main executor; none: no detector is loaded.
  std::function<runtime::Task<std::shared_ptr<pipeline::VADProcessing>>()> vadLoader{};
  // Makes a live preview decoder, a recogniser of its own; none: the preview has no decoder.
  std::function<std::shared_ptr<pipeline::LiveTranscriptPreviewProviding>()> livePreviewProviderFactory{};
  // The managed local formatter's asset manager and server; none: the real ones.
  std::shared_ptr<formatting::ManagedLocalAssets> managedLocalAssets{};
  std::shared_ptr<formatting::ManagedLocalServer> managedLocalServer{};
  // None: no sleep, wake or unlock observers.
  std::shared_ptr<SystemPowerEvents> systemPowerEvents{};
  // Start-up and permissions: the desktop's settings pages and the display the screen-context
  // check captures (none: no page opens, no capture is made).
  std::shared_ptr<SystemSettingsOpening> systemSettings{};
  std::shared_ptr<insertion::DisplayImageSource> displayImageSource{};
  // Recording session: what a key press reads of the desktop (the active window and its
  // icon, the focused field, the selection); none: a press reads no context.
  std::shared_ptr<KeyPressDesktop> keyPressDesktop{};
  // The diagnostics export: output folder, archiver and scratch folder (defaults: the
  // Downloads folder, zip, the temporary folder).
  foundation::DiagnosticsExportOptions diagnosticsExport{};
  // True only for an allowed launch outside the test runner.
  bool startServices = false;

  // Given only by tests.
  std::shared_ptr<audio::AudioInputUnitOpening> inputUnits{};
  std::shared_ptr<audio::AudioRecording> recorder{};
  std::shared_ptr<audio::SystemAudioOutputControlling> outputController{};
  std::shared_ptr<audio::SystemAudioMuting> systemAudioMuter{};
  std::shared_ptr<audio::SoundCueLoading> soundCueLoader{};
  std::shared_ptr<library::TranscriptionHistory> transcriptionHistory{};
  std::shared_ptr<backend::TavrinSessionStoring> tavrinSessionStore{};
  std::shared_ptr<backend::TavrinAPIClient> tavrinAPIClient{};
  std::shared_ptr<backend::TavrinCloudClient> tavrinCloudClient{};
  std::shared_ptr<shortcuts::ShortcutSettingsStore> shortcutSettingsStore{};
  std::shared_ptr<formatting::LLMProviderStore> llmProviderStore{};
  std::shared_ptr<formatting::LLMProviderStore> commandLLMProviderStore{};
  std::shared_ptr<library::SnippetStore> snippetStore{};
  std::shared_ptr<formatting::LLMPostProcessing> llmPostProcessor{};
  // Makes the memory-pressure source when monitoring starts; none: the system's.
  std::function<std::unique_ptr<foundation::MemoryPressureSource>()> memoryPressureSource{};
  // Whether the process runs under a test runner, which keeps the live preview off; none: the
  // process environment's mark. Tests of the preview itself answer false.
  std::function<bool()> hostedByTestRunner{};
};

}  // namespace tavrin::app
