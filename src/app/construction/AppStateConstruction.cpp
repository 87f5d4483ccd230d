// Building the app state: its services, in the order the rest of the app relies on, the
// settings, the callbacks and observers, and for an allowed launch the launch work.
#include <filesystem>

#include "app/AppState.h"
#include "app/AppStateServices.h"
#include "app/account/Account.h"
#include "app/ask/Ask.h"
#include "app/ask/AskAccount.h"
#include "app/ask/AskDiagnostics.h"
#include "app/ask/AssistantInstructions.h"
#include "app/audio/AudioInput.h"
#include "app/construction/AppStateNeighbourhood.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/events/RuntimeEvents.h"
#include "app/events/RuntimeEventsNeighbours.h"
#include "app/formatting/Formatting.h"
#include "app/library/LibrarySync.h"
#include "app/library/UnsavedChanges.h"
#include "app/pill/PillPresenter.h"
#include "app/pipeline/DictationPipeline.h"
#include "app/session/CaptureSession.h"
#include "app/session/RecordingBackups.h"
#include "app/session/ShortcutPress.h"
#include "app/settings/InstallationID.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/shortcuts/ShortcutsNeighbours.h"
#include "app/speech/LivePreview.h"
#include "app/speech/SpeechModel.h"
#include "app/startup/Onboarding.h"
#include "app/startup/Permissions.h"
#include "app/wiring/AccountLibrarySyncLink.h"
#include "app/wiring/AppStateAudioInputNeighbours.h"
#include "app/wiring/AppStateDictationPipelineNeighbours.h"
#include "app/wiring/AppStateFormattingNeighbours.h"
#include "app/wiring/AppStateLivePreviewNeighbours.h"
#include "app/wiring/AppStateSpeechModelNeighbours.h"
#include "audio/AudioRecorder.h"
#include "audio/SoundCues.h"
#include "audio/SystemAudioMuter.h"
#include "cleanup/PromptLoader.h"
#include "foundation/LogWriter.h"
#include "foundation/ProcessEnvironment.h"
#include "library/CustomVocabulary.h"
#include "library/history/UnreadableHistoryNotice.h"
#include "platform/keys/SyntheticKeyRegistry.h"
#include "platform/proc/ProcReaders.h"
#include "platform/pulse/PulseInputUnits.h"
#include "platform/pulse/PulseSoundCues.h"
#include "platform/pulse/PulseSystemAudioOutputController.h"
#include "platform/unwind/SignalStackSampler.h"
#include "platform/x11/X11HotkeyEventTap.h"
#include "runtime/DestroyedOn.h"

namespace tavrin::app {

namespace {

// Where the history's records a full disk did not take at quit wait when its own folder cannot
// take them: the session's runtime folder, which sits on another file system. A sandbox has
// none, its folders being the test's own.
std::optional<std::filesystem::path> historySpareFolder(const foundation::AppEnvironment& environment) {
  if (environment.cleanupRootURL()) return std::nullopt;
  const auto runtime = foundation::xdgRuntimeDirectory();
  if (!runtime) return std::nullopt;
  return *runtime / "Tavrin";
}

}  // namespace

std::shared_ptr<AppState> AppState::make(AppStateServices services) {
  auto state = runtime::makeSharedDestroyedOn<AppState>(services.main, ConstructionKey{}, services);
  state->finishConstruction(services.startServices);
  return state;
}

AppState::AppState(ConstructionKey, AppStateServices& services)
    : main_(services.main),
      neighbourhood_(std::make_unique<AppStateNeighbourhood>()),
      background_(services.background),
      environment_(services.environment),
      log_(foundation::diagnosticLogWriter(services.environment->sharedDiagnosticLog())),
      http_(services.http),
      networkReachabilityMonitor_(services.networkReachabilityMonitor),
      audioInputDeviceManager_(services.audioInputDeviceManager),
      soundServer_(services.soundServer),
      paster_(services.paster),
      updateManager_(services.updateManager),
      windows_(services.windows),
      application_(services.application),
      loginItem_(services.loginItem),
      audioControlPlane_(services.main.clock()) {
  auto microphonePermission = services.microphonePermissionProvider;
  if (!microphonePermission)
    microphonePermission = std::make_shared<DeviceManagerMicrophonePermission>(*audioInputDeviceManager_);
  neighbourhood_->permissions = std::make_unique<AppStatePermissionsNeighbours>(*this);
  permissions_ = std::make_unique<Permissions>(
      Permissions::Services{.main = main_,
                            .defaults = defaults(),
                            .log = foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog()),
                            .accessibilityTrust = services.accessibilityTrust,
                            .microphonePermissionProvider = std::move(microphonePermission),
                            .systemSettings = services.systemSettings},
      *neighbourhood_->permissions);
  neighbourhood_->onboarding = std::make_unique<AppStateOnboardingNeighbours>(*this);
  onboarding_ = std::make_unique<Onboarding>(
      Onboarding::Services{.main = main_,
                           .background = background_,
                           .defaults = defaults(),
                           .log = foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog()),
                           .windows = windows_,
                           .application = application_,
                           .screenCapturePermission = services.screenCapturePermissionProvider,
                           .displayImageSource = services.displayImageSource,
                           .permissions = *permissions_},
      *neighbourhood_->onboarding);
  launchAtLogin = loginItem_ && loginItem_->status() == LoginItem::Status::enabled;
  activeTranscriber_ = services.transcriber;
  pasteboard_ = services.pasteboard;

  transcriptionHistory_ = services.transcriptionHistory
                              ? services.transcriptionHistory
                              : std::make_shared<library::TranscriptionHistory>(
                                    environment_->directories(), defaults(), main_, diagnosticLog(),
                                    historySpareFolder(*environment_));
  unreadableHistoryNotice_ =
      std::make_unique<library::UnreadableHistoryNotice>(*transcriptionHistory_, defaults());
  auto askScreenshots = services.askScreenshots;
  if (!askScreenshots)
    askScreenshots = DesktopAskScreenshots::x11(
        background_, foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog()));
  neighbourhood_->pill = std::make_unique<AppStatePillNeighbours>(*this);
  pillPresenter_ =
      std::make_shared<PillPresenter>(main_, application_, windows_, *neighbourhood_->pill,
                                      foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog()));
  unsavedChanges_ = std::make_shared<UnsavedChanges>(UnsavedChanges::Services{
      .main = main_,
      .settings = defaults(),
      .history = *transcriptionHistory_,
      .log = foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog()),
      .showOnPill = [this](foundation::WriteFailureCause cause, UnwritableFolder folder, std::string body) {
        pillPresenter_->presentPillError(pill_errors::diskWriteFailed(cause, body, folder));
      }});
  neighbourhood_->account = std::make_unique<AppStateAccountNeighbours>(*this);
  account_ = std::make_unique<Account>(
      Account::Services{main_, background_, defaults(), environment_->sharedDiagnosticLog(), http_,
                        networkReachabilityMonitor_, services.tavrinAppConfig, services.tavrinSessionStore,
                        services.tavrinAPIClient, services.tavrinCloudClient, services.webAuthSessions},
      *neighbourhood_->account);
  neighbourhood_->askAccount = std::make_unique<AccountForAsk>(*account_);
  assistantInstructions_ = std::make_unique<AssistantInstructions>(
      main_, defaults(), foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog()),
      *neighbourhood_->askAccount);
  neighbourhood_->ask = std::make_unique<AppStateAskNeighbours>(*this);
  ask_ = std::make_unique<Ask>(
      Ask::Services{.main = main_,
                    .defaults = defaults(),
                    .account = *neighbourhood_->askAccount,
                    .reachability = *networkReachabilityMonitor_,
                    .neighbours = *neighbourhood_->ask,
                    .history = *transcriptionHistory_,
                    .screenshots = std::move(askScreenshots),
                    .paster = paster_,
                    .log = foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog())});
  askDiagnostics_ = std::make_unique<AskDiagnostics>(AskDiagnostics::Services{
      .main = main_,
      .defaults = defaults(),
      .log = foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog()),
      .bundlesFolder =
          environment_->directories().applicationSupportDirectory / "Tavrin" / "Compose Diagnostics",
      .windows = windows_,
      .reportError = [this](std::string message) { statusLines_.setErrorMessage(std::move(message)); }});
  assistantInstructionsLoad_ = [](AppState& self, std::string reason) {
    return self.assistantInstructions().loadAssistantInstructions(std::move(reason));
  };
  buildAudioServices(services);
  neighbourhood_->recordingBackups = std::make_unique<AppStateRecordingBackupsNeighbours>(*this);
  recordingBackups_ = std::make_shared<RecordingBackups>(
      RecordingBackups::Services{.main = main_,
                                 .recorder = recorder_,
                                 .environment = environment_,
                                 .history = transcriptionHistory_,
                                 .transcriber = activeTranscriber_,
                                 .log = foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog()),
                                 .neighbours = *neighbourhood_->recordingBackups});
  neighbourhood_->captureSession = std::make_unique<AppStateCaptureSessionNeighbours>(*this);
  captureSession_ = std::make_shared<CaptureSession>(
      CaptureSession::Services{.main = main_,
                               .recorder = recorder_,
                               .log = foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog()),
                               .levelMeter = audioLevelMeter_,
                               .controlPlane = audioControlPlane_,
                               .neighbours = *neighbourhood_->captureSession,
                               .audioInput = *audioInput_,
                               .pillPresenter = *pillPresenter_,
                               .ask = *ask_,
                               .permissions = *permissions_,
                               .history = transcriptionHistory_,
                               .backups = *recordingBackups_});
  neighbourhood_->shortcutPress = std::make_unique<AppStateShortcutPressNeighbours>(*this);
  shortcutPress_ = std::make_shared<ShortcutPress>(
      ShortcutPress::Services{.main = main_,
                              .log = foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog()),
                              .session = *captureSession_,
                              .neighbours = *neighbourhood_->shortcutPress,
                              .audioInput = *audioInput_,
                              .pillPresenter = *pillPresenter_,
                              .ask = *ask_,
                              .account = *account_,
                              .reachability = networkReachabilityMonitor_,
                              .paster = paster_,
                              .keyPressDesktop = services.keyPressDesktop});
  neighbourhood_->livePreview = std::make_shared<AppStateLivePreviewNeighbours>();
  livePreview_ = std::make_shared<LivePreview>(LivePreview::Services{
      .main = main_,
      .environment = environment_,
      .recorder = recorder_,
      .neighbours = neighbourhood_->livePreview,
      .providerFactory = services.livePreviewProviderFactory,
      .hostedByTestRunner =
          services.hostedByTestRunner ? services.hostedByTestRunner : &foundation::isHostedByTestRunner,
      .failureDescription = &Account::failureDescription});
  neighbourhood_->speechModel = std::make_shared<AppStateSpeechModelNeighbours>();
  speechModel_ =
      std::make_shared<SpeechModel>(SpeechModel::Services{.main = main_,
                                                          .log = environment_->sharedDiagnosticLog(),
                                                          .transcriber = activeTranscriber_,
                                                          .vadProcessor = services.vadProcessor,
                                                          .vadLoader = services.vadLoader,
                                                          .neighbours = neighbourhood_->speechModel});
  installationID_ = loadOrCreateInstallationID(defaults(), foundation::SystemRandomSource::shared());
  buildLibraryAndFormattingServices(services);
  buildHotkeyManager(services);
  neighbourhood_->runtimeEvents = std::make_unique<AppStateRuntimeEventsNeighbours>(*this);
  runtimeEvents_ = std::make_unique<RuntimeEvents>(
      RuntimeEvents::Services{.main = main_,
                              .background = background_,
                              .reachability = networkReachabilityMonitor_,
                              .systemPowerEvents = services.systemPowerEvents,
                              .memoryPressureSource = services.memoryPressureSource,
                              .log = foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog()),
                              .neighbours = *neighbourhood_->runtimeEvents});
  neighbourhood_->diagnosticsSources = std::make_unique<AppStateDiagnosticsSources>(*this);
  diagnostics_ = std::make_unique<Diagnostics>(Diagnostics::Services{
      .main = main_,
      .background = background_,
      .log = environment_->sharedDiagnosticLog(),
      .exportOptions = services.diagnosticsExport,
      .windows = windows_,
      .application = application_,
      .sources = *neighbourhood_->diagnosticsSources,
      .reportError = [this](std::string message) { statusLines_.setErrorMessage(std::move(message)); },
      .failureDescription = &Account::failureDescription});
  neighbourhood_->dictationPipeline = std::make_unique<AppStateDictationPipelineNeighbours>(*this);
  dictationPipeline_ = std::make_unique<DictationPipeline>(
      DictationPipeline::Services{.main = main_,
                                  .environment = environment_,
                                  .transcriber = activeTranscriber_,
                                  .history = transcriptionHistory_,
                                  .snippetStore = snippetStore_,
                                  .llmPostProcessor = llmPostProcessor_,
                                  .paster = paster_,
                                  .pasteboard = pasteboard_,
                                  .formatting = *formatting_,
                                  .pillPresenter = *pillPresenter_,
                                  .ask = *ask_,
                                  .neighbours = *neighbourhood_->dictationPipeline});

  hydrateStoredPreferences();
  // The credential key must reach its per-provider place before the provider migration
  // runs and sets its flag: afterwards nothing would move it.
  formatting_->migrateLegacyLLMCredentials();
  formatting_->llmProviderStore().migrateLegacyConfiguration();
  formatting_->checkAICleanupAvailability();
}

void AppState::buildAudioServices(AppStateServices& services) {
  auto log = foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog());
  outputController_ = services.outputController
                          ? services.outputController
                          : std::make_shared<platform::pulse::PulseSystemAudioOutputController>(soundServer_);
  std::shared_ptr<audio::SystemAudioMuting> systemAudioMuter;
  if (services.systemAudioMuter) {
    systemAudioMuter = services.systemAudioMuter;
  } else if (foundation::isHostedByTestRunner()) {
    systemAudioMuter = std::make_shared<audio::DisabledSystemAudioMuter>();
  } else {
    systemAudioMuter = std::make_shared<audio::SystemAudioMuter>(defaults(), *outputController_, main_);
  }
  inputUnits_ = services.inputUnits ? services.inputUnits
                                    : std::make_shared<platform::pulse::PulseInputUnits>(soundServer_);
  recorder_ = services.recorder
                  ? services.recorder
                  : std::make_shared<audio::AudioRecorder>(*inputUnits_, background_, main_, log);
  soundCueLoader_ = services.soundCueLoader ? services.soundCueLoader
                                            : std::make_shared<platform::pulse::PulseSoundCues>(soundServer_);
  neighbourhood_->audioInput = std::make_shared<AppStateAudioInputNeighbours>();
  audioInput_ = std::make_shared<AudioInput>(AudioInput::Services{.main = main_,
                                                                  .devices = audioInputDeviceManager_,
                                                                  .recorder = recorder_,
                                                                  .controlPlane = audioControlPlane_,
                                                                  .systemAudioMuter = systemAudioMuter,
                                                                  .neighbours = neighbourhood_->audioInput,
                                                                  .log = log});
}

void AppState::buildLibraryAndFormattingServices(AppStateServices& services) {
  neighbourhood_->formatting = std::make_shared<AppStateFormattingNeighbours>();
  formatting_ = std::make_shared<Formatting>(
      Formatting::Services{.main = main_,
                           .background = background_,
                           .environment = environment_,
                           .http = http_,
                           .neighbours = neighbourhood_->formatting,
                           .llmProviderStore = services.llmProviderStore,
                           .commandLLMProviderStore = services.commandLLMProviderStore,
                           .managedLocalAssets = services.managedLocalAssets,
                           .managedLocalServer = services.managedLocalServer});
  const auto keptCopies = environment_->directories().applicationSupportDirectory / "Tavrin";
  snippetStore_ =
      services.snippetStore
          ? services.snippetStore
          : std::make_shared<library::SnippetStore>(
                defaults(), std::string(library::SnippetStore::defaultStorageKey), main_, keptCopies);
  librarySync_ = std::make_unique<LibrarySync>(LibrarySync::Services{
      .main = main_,
      .log = environment_->sharedDiagnosticLog(),
      .defaults = defaults(),
      .reachability = networkReachabilityMonitor_,
      .snippetStore = snippetStore_,
      .vocabulary = vocabularyContext(),
      .account = std::make_unique<AccountLibrarySyncLink>(*account_),
      // Called only while the app state lives: the synchronisation's handlers hold it.
      .dictionaryChanged = [this] { speechModel_->prepareVocabularyModelIfNeeded("dictionary_changed"); }});
  if (services.llmPostProcessor) {
    llmPostProcessor_ = services.llmPostProcessor;
  } else {
    prompts_ = std::make_unique<cleanup::PromptLoader>(
        cleanup::PromptLoader::installedPromptsBeside(foundation::proc::executablePath()));
    llmPostProcessor_ = std::make_shared<formatting::LLMPostProcessor>(formatting::LLMPostProcessor::Services{
        vocabularyContext(), environment_->sharedDiagnosticLog(), *prompts_, *http_});
  }
}

void AppState::buildHotkeyManager(AppStateServices& services) {
  auto syntheticKeys = services.syntheticKeys
                           ? services.syntheticKeys
                           : std::make_shared<shortcuts::SyntheticKeyRegistry>(main_.clock());
  auto log = shortcuts::diagnosticLogWriter(environment_->sharedDiagnosticLog());
  auto factory = services.hotkeyTapFactory;
  auto sampler = services.stackSampler;
  if (!factory) {
    factory = shortcuts::x11HotkeyEventTapFactory(syntheticKeys, log);
    if (!sampler) sampler = std::make_shared<shortcuts::SignalStackSampler>();
  }
  auto store = services.shortcutSettingsStore
                   ? services.shortcutSettingsStore
                   : std::make_shared<shortcuts::ShortcutSettingsStore>(environment_->sharedDefaults());
  neighbourhood_->shortcuts = std::make_unique<AppStateShortcutsNeighbours>(*this);
  shortcuts_ = std::make_unique<Shortcuts>(
      Shortcuts::Services{
          main_, background_, std::move(store), std::move(factory), std::move(log), std::move(sampler),
          foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog()), *pillPresenter_},
      *neighbourhood_->shortcuts);
}

library::CustomVocabulary::Context AppState::vocabularyContext() const {
  return library::CustomVocabulary::Context{
      defaults(), environment_->directories().applicationSupportDirectory / "Tavrin", main_.clock()};
}

void AppState::finishConstruction(bool startServices) {
  // The account's tasks keep the whole app state alive while they run, as its own tasks do.
  account_->setLifetime(std::shared_ptr<Account>(shared_from_this(), account_.get()));
  assistantInstructions_->setLifetime(
      std::shared_ptr<AssistantInstructions>(shared_from_this(), assistantInstructions_.get()));
  ask_->setLifetime(std::shared_ptr<Ask>(shared_from_this(), ask_.get()));
  neighbourhood_->formatting->attach(weak_from_this());
  // Its runs keep the whole app state alive while they go on, as the app state's own did.
  dictationPipeline_->setLifetime(
      std::shared_ptr<DictationPipeline>(shared_from_this(), dictationPipeline_.get()));
  neighbourhood_->livePreview->attach(weak_from_this());
  neighbourhood_->speechModel->attach(weak_from_this());
  // Its observers and runs hold the app state weakly, as the app state's own did.
  librarySync_->setLifetime(std::shared_ptr<LibrarySync>(shared_from_this(), librarySync_.get()));
  // The key listener's reports hold the app state weakly, as the app state's own did.
  shortcuts_->setLifetime(std::shared_ptr<Shortcuts>(shared_from_this(), shortcuts_.get()));
  neighbourhood_->audioInput->attach(weak_from_this());
  // Its reports and tasks hold the app state weakly, as the app state's own did.
  runtimeEvents_->setLifetime(std::shared_ptr<RuntimeEvents>(shared_from_this(), runtimeEvents_.get()));
  permissions_->setLifetime(std::shared_ptr<Permissions>(shared_from_this(), permissions_.get()));
  onboarding_->setLifetime(std::shared_ptr<Onboarding>(shared_from_this(), onboarding_.get()));
  runtimeEvents_->startReachabilityMonitoring();
  unsavedChanges_->start();
  // Its export holds the app state weakly, as the app state's own did.
  diagnostics_->setLifetime(std::shared_ptr<Diagnostics>(shared_from_this(), diagnostics_.get()));
  librarySync_->installLibraryChangeObservers();
  runtimeEvents_->installAppActivationObservers();
  // The recorder reports a failed input on its own thread.
  audioInput_->installEngineFailureHandler();
  shortcuts_->updateHotkeyContextFlags();
  if (!startServices) {
    isHydratingStoredPreferences_ = false;
    return;
  }
  audioInput_->logSystemOutputMutingResult(audioInput_->systemAudioMuter().recoverInterruptedMute(),
                                           "recovery", "app_launch", std::nullopt);
  account_->refreshAccountSessionAtLaunch();
  isHydratingStoredPreferences_ = false;
  if (foundation::isHostedByTestRunner()) return;
  // On the next turn, once the app shell holds the finished app state.
  main_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->runStartupSequence();
  });
}

void AppState::track(runtime::TaskHandle<> task) { launchTasks_.keep(std::move(task)); }

AppState::~AppState() { teardown(); }

}  // namespace tavrin::app
