#pragma once
// Builds the real app state over fakes for tests and benchmarks: one VirtualExecutor for
// every executor, a sandbox environment of its own (in-memory settings and credentials),
// the real recorder over fake input units, fake devices and muter, a hotkey manager over a
// fake listener, the real paster over the insertion fakes, and fakes for every desktop
// seam. Switches are the fakes' own; `services` may be adjusted before make(). Test code
// only; main thread.

#include <filesystem>
#include <memory>

#include "app/AppState.h"
#include "app/AppStateServices.h"
#include "app/account/Account.h"
#include "app/ask/FakeAskScreenshots.h"
#include "app/desktop/DesktopFakes.h"
#include "app/shortcuts/Shortcuts.h"
#include "audio/AudioRecorder.h"
#include "audio/FakeAudioInputDeviceManager.h"
#include "audio/FakeAudioInputUnits.h"
#include "audio/FakeSystemAudioMuter.h"
#include "audio/FakeSystemAudioOutput.h"
#include "backend/TavrinSessionStoring.h"
#include "foundation/InMemoryCredentialStore.h"
#include "foundation/LogWriter.h"
#include "insertion/ClipboardManager.h"
#include "insertion/InsertionFakes.h"
#include "insertion/PasteSurfacePolicyStore.h"
#include "insertion/TextPaster.h"
#include "pipeline/FakeTranscriptionEngine.h"
#include "pipeline/FakeVADProcessing.h"
#include "runtime/VirtualExecutor.h"
#include "shortcuts/FakeHotkeyEventTap.h"

namespace tavrin::app::testing {

// Reports only what the test delivers, as the system monitor would from its thread.
class FakeReachabilityMonitor final : public NetworkReachabilityMonitoring {
 public:
  void start(std::function<void(bool)> onChange) override {
    ++starts;
    onChange_ = std::move(onChange);
  }
  void cancel() override { ++cancels; }
  bool isReachable() const override { return reachable; }
  void report(bool value) {
    reachable = value;
    if (onChange_) onChange_(value);
  }
  bool reachable = true;
  int starts = 0;
  int cancels = 0;

 private:
  std::function<void(bool)> onChange_;
};

// A memory-pressure source that delivers what the test sends, on the calling thread.
class FakeMemoryPressureSource final : public foundation::MemoryPressureSource {
 public:
  explicit FakeMemoryPressureSource(Deliver* deliver) : deliver_(deliver) {}
  void start(Deliver deliver) override { *deliver_ = std::move(deliver); }
  void cancel() override { *deliver_ = nullptr; }

 private:
  Deliver* deliver_;
};

// A backend configuration of the loopback kind; tests that need no backend leave it out.
inline backend::TavrinAppConfig testAppConfig() {
  backend::TavrinAppConfig config;
  config.apiBaseURL = "http://127.0.0.1:9/api";
  config.cognitoIssuer = "http://127.0.0.1:9/issuer";
  config.cognitoClientID = "client";
  config.hostedUIDomain = "http://127.0.0.1:9";
  config.callbackScheme = "tavrin";
  config.authCallbackPath = "/auth/callback";
  config.logoutCallbackPath = "/auth/logout";
  return config;
}

// The account of an app state as the account's own flows hold it: sharing the app state's life.
inline std::weak_ptr<Account> accountOf(const std::shared_ptr<AppState>& state) {
  return std::shared_ptr<Account>(state, &state->account());
}

class AppStateKit {
 public:
  explicit AppStateKit(std::string_view name = "app-state")
      : environment(foundation::AppEnvironment::makeTestEnvironment(name)) {
    services.environment = environment;
    services.networkReachabilityMonitor = reachability;
    services.audioInputDeviceManager = devices;
    services.paster = paster;
    services.hotkeyTapFactory = taps.factory();
    services.windows = windows;
    services.application = application;
    services.accessibilityTrust = accessibility;
    services.screenCapturePermissionProvider = screenCapture;
    services.loginItem = loginItem;
    services.askScreenshots = askScreenshots;
    services.systemPowerEvents = power;
    services.systemSettings = systemSettings;
    services.inputUnits = inputUnits;
    services.recorder = recorder;
    services.outputController = output;
    services.systemAudioMuter = muter;
    services.tavrinSessionStore = sessionStore;
    services.memoryPressureSource = [this] { return std::make_unique<FakeMemoryPressureSource>(&pressure); };
    services.llmPostProcessor = std::make_shared<NoPostProcessor>();
    // The fake clipboard (owned by the kit); tests of the pipeline hand in `engine` and `vad`
    // as the speech engine and the loaded detector.
    services.pasteboard = std::shared_ptr<insertion::Pasteboard>(std::shared_ptr<void>(), &pasteboard);
  }

  // The sandbox's folders (the history file) go with the kit; the app state must be gone.
  ~AppStateKit() {
    // Tasks the app state cancelled as it went finish here.
    main.runUntilIdle();
    std::error_code ignored;
    if (const auto& root = environment->cleanupRootURL()) std::filesystem::remove_all(*root, ignored);
  }
  AppStateKit(const AppStateKit&) = delete;
  AppStateKit& operator=(const AppStateKit&) = delete;

  std::shared_ptr<AppState> make() {
    auto made = AppState::make(services);
    main.runUntilIdle();
    return made;
  }

  // The same sandbox with another credential store (a keyring, or one with failure switches).
  void useCredentialStore(std::shared_ptr<foundation::CredentialStore> store) {
    useEnvironment(std::move(store), environment->sharedDiagnosticLog());
  }
  // The same sandbox with a log that stamps its records on the virtual clock; tests that read
  // metadata values turn the redaction off.
  void useLogOnVirtualClock(bool redactMetadata = true) {
    foundation::DiagnosticLog::Options options;
    options.sessionId = "SESSION-1";
    options.emitDiskLogs = false;
    options.emitUnifiedLogs = false;
    options.clock = &main.clock();
    if (!redactMetadata) options.redactSensitiveMetadata = false;
    useEnvironment(std::make_shared<foundation::InMemoryCredentialStore>(),
                   std::make_shared<foundation::DiagnosticLog>(options));
  }

  // The same sandbox with a log that keeps metadata as given (Ask events carry keys the
  // release log redacts).
  void useUnredactedLog() {
    foundation::DiagnosticLog::Options options;
    options.emitDiskLogs = false;
    options.emitUnifiedLogs = false;
    options.redactSensitiveMetadata = false;
    useEnvironment(std::make_shared<foundation::InMemoryCredentialStore>(),
                   std::make_shared<foundation::DiagnosticLog>(options));
  }

  foundation::UserDefaults& defaults() { return environment->defaults(); }

 private:
  void useEnvironment(std::shared_ptr<foundation::CredentialStore> store,
                      std::shared_ptr<foundation::DiagnosticLog> log) {
    environment = std::make_shared<foundation::AppEnvironment>(
        environment->sharedDefaults(), std::move(store), environment->directories(), std::move(log),
        environment->defaultsSuiteName(), environment->cleanupRootURL());
    services.environment = environment;
  }

 public:
  std::vector<foundation::DiagnosticLog::Entry> records(std::string_view eventCode) {
    main.runUntilIdle();
    std::vector<foundation::DiagnosticLog::Entry> found;
    for (auto& entry :
         environment->diagnosticLog().recentEntries(foundation::DiagnosticLog::kMaxRingBufferEntries))
      if (entry.eventCode == eventCode) found.push_back(std::move(entry));
    return found;
  }

  runtime::VirtualExecutor main;
  std::shared_ptr<foundation::AppEnvironment> environment;
  std::shared_ptr<FakeReachabilityMonitor> reachability = std::make_shared<FakeReachabilityMonitor>();
  std::shared_ptr<audio::FakeAudioInputDeviceManager> devices =
      std::make_shared<audio::FakeAudioInputDeviceManager>();
  std::shared_ptr<audio::FakeAudioInputUnits> inputUnits = std::make_shared<audio::FakeAudioInputUnits>();
  std::shared_ptr<audio::AudioRecorder> recorder = std::make_shared<audio::AudioRecorder>(
      *inputUnits, main, main, foundation::diagnosticLogWriter(environment->sharedDiagnosticLog()));
  std::shared_ptr<audio::FakeSystemAudioOutput> output = std::make_shared<audio::FakeSystemAudioOutput>();
  std::shared_ptr<audio::FakeSystemAudioMuter> muter = std::make_shared<audio::FakeSystemAudioMuter>();
  std::shared_ptr<backend::InMemoryTavrinSessionStore> sessionStore =
      std::make_shared<backend::InMemoryTavrinSessionStore>();
  shortcuts::FakeHotkeyEventTapFactory taps;
  insertion::testing::FakeAccessibility ax;
  insertion::testing::FakePasteboard pasteboard;
  insertion::testing::FakeKeystrokes keystrokes{ax, pasteboard};
  insertion::testing::FakeActivation activation;
  insertion::PasteSurfacePolicyStore surfacePolicies{environment->defaults(), "pasteSurfacePolicyStore"};
  insertion::ClipboardManager clipboard{pasteboard};
  std::shared_ptr<insertion::TextPaster> paster = std::make_shared<insertion::TextPaster>(
      clipboard, foundation::diagnosticLogWriter(environment->sharedDiagnosticLog()), surfacePolicies,
      insertion::TextPaster::defaultDelayedRestoreScheduler(main),
      insertion::TextPaster::defaultSecureInputEvaluator(ax),
      insertion::TextPaster::Desktop{ax, keystrokes, activation, main});
  std::shared_ptr<FakeAppWindows> windows = std::make_shared<FakeAppWindows>();
  std::shared_ptr<FakeApplicationActivity> application = std::make_shared<FakeApplicationActivity>();
  std::shared_ptr<FakeAccessibilityTrust> accessibility = std::make_shared<FakeAccessibilityTrust>();
  std::shared_ptr<FakeScreenCapturePermission> screenCapture =
      std::make_shared<FakeScreenCapturePermission>();
  std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
  std::shared_ptr<FakeAskScreenshots> askScreenshots = std::make_shared<FakeAskScreenshots>();
  std::shared_ptr<pipeline::FakeTranscriptionEngine> engine =
      std::make_shared<pipeline::FakeTranscriptionEngine>();
  std::shared_ptr<pipeline::FakeVADProcessing> vad = std::make_shared<pipeline::FakeVADProcessing>();
  std::shared_ptr<FakeSystemPowerEvents> power = std::make_shared<FakeSystemPowerEvents>();
  std::shared_ptr<FakeSystemSettings> systemSettings = std::make_shared<FakeSystemSettings>();
  foundation::MemoryPressureSource::Deliver pressure;
  AppStateServices services{main, main, nullptr, nullptr, nullptr};

 private:
  // Formatting requests are not what these tests are about.
  class NoPostProcessor final : public formatting::LLMPostProcessing {
   public:
    runtime::Task<std::string> process(std::string transcript,
                                       formatting::LLMPostProcessorConfig) const override {
      co_return transcript;
    }
    runtime::Task<std::string> processWithContext(std::string text, std::string,
                                                  formatting::LLMPostProcessorConfig,
                                                  std::optional<cleanup::DictationContext>) const override {
      co_return text;
    }
  };
};

}  // namespace tavrin::app::testing
