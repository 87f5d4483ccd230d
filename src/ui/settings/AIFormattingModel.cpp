#include "ui/settings/AIFormattingModel.h"
#include "app/account/Account.h"
#include "app/formatting/Formatting.h"
#include "backend/TavrinAppConfig.h"

#include <algorithm>
#include <cmath>

#include "formatting/local/ManagedLocalCoordinator.h"
#include "foundation/ByteCountText.h"
#include "foundation/CredentialEcho.h"
#include "foundation/ExceptionText.h"
#include "foundation/UnicodeText.h"
#include "foundation/UrlComponents.h"
#include "ui/settings/OwnProviderFields.h"

namespace tavrin::ui::settings {

// The action of the section that outlives neither the app state's nor the section's wish:
// it keeps the app state while the coordinator works, and tells the section if it is there.
runtime::Task<> runAIFormattingPaneAction(std::weak_ptr<app::AppState> weakState,
                                          std::weak_ptr<AIFormattingController*> weakSelf, bool setUp,
                                          std::string source) {
  bool usable = false;
  if (const auto state = weakState.lock()) {
    auto acting = setUp ? state->formatting().setUpManagedLocalFormatter(source)
                        : state->formatting().useManagedLocalFormatter(source);
    usable = co_await acting;
    if (usable) state->formatting().updateFormattingMode(backend::FormattingMode::local, source);
  }
  if (const auto self = weakSelf.lock()) (*self)->finishLocalAction(usable);
}

namespace {

// What the test sends: filler words keep it off the road that needs no model.
constexpr const char* kOwnProviderTestDictation = "um so this is a quick test of my dictation";
constexpr double kOwnProviderTestTimeoutSeconds = 20;

}  // namespace

// Sends the test dictation through the client every dictation uses; the section hears the
// outcome only if it is still there.
runtime::Task<> runOwnProviderTest(std::weak_ptr<app::AppState> weakState,
                                   std::weak_ptr<AIFormattingController*> weakSelf) {
  std::string result;
  if (const auto state = weakState.lock()) {
    auto& store = state->formatting().llmProviderStore();
    const auto provider = store.activeProvider();
    const auto gap = provider ? store.setupGap(*provider) : std::optional<std::string>("Choose a provider.");
    const auto config = gap ? std::nullopt : store.activeProcessorConfig(kOwnProviderTestTimeoutSeconds);
    if (!config) {
      result = gap.value_or("The provider is not ready.");
    } else {
      try {
        auto sending = state->llmPostProcessor().process(kOwnProviderTestDictation, *config);
        const std::string answer = co_await sending;
        // One character may carry any number of marks, and a reply may hold a terminal's escapes.
        const std::string credentials[] = {config->apiKey};
        result = "Answer: " + foundation::shownHostText(answer, credentials);
        store.markVerified(*provider);
      } catch (const std::exception&) {
        result = "Error: " + foundation::exceptionText(std::current_exception());
        store.setLastError(*provider, result);
      }
    }
  }
  if (const auto self = weakSelf.lock()) (*self)->finishOwnTest(std::move(result));
}

namespace {

using LocalFormatterLifecycle = formatting::ManagedLocalLifecycleState;

constexpr std::string_view kPlainHTTPWarning =
    "This is a plain http address on another computer: your API key and dictations would cross the "
    "network unencrypted. Use https if the server offers it.";
using LocalFormatterPhase = formatting::WendleLocalInstallPhase;

std::string localSetUpDetail(std::int64_t modelBytes) {
  if (modelBytes <= 0) return "Tavrin downloads a model once, then formats your dictations on this computer.";
  return "Tavrin downloads a model of " + foundation::fileByteCountText(modelBytes) +
         " once, then formats your dictations on this computer.";
}

std::string localDownloadStatus(const std::optional<formatting::WendleLocalDownloadProgress>& progress) {
  std::string status = "Downloading model\u2026";
  if (progress && progress->fractionCompleted) {
    const auto percent = std::lround(std::clamp(*progress->fractionCompleted, 0.0, 1.0) * 100);
    status += " " + std::to_string(percent) + "%";
  }
  return status;
}

// What went wrong, in the words the coordinator recorded when it has them.
std::string localFailureDetail(const AIFormattingInputs& inputs) {
  if (inputs.installState.failureMessage && !inputs.installState.failureMessage->empty())
    return *inputs.installState.failureMessage;
  return localFormatterReasonText(
      inputs.degradedReason.value_or(formatting::ManagedLocalDegradedReason::unknown));
}

void setLocalAction(AIFormattingView& view, LocalFormatterAction action, std::string title) {
  view.action = action;
  view.actionTitle = std::move(title);
}

// Names what this computer lacks for Tavrin Local, and where each part goes.
void describeMissingParts(const AIFormattingInputs& inputs, AIFormattingView& view) {
  const auto& missing = inputs.localMissing;
  if (missing.modelHost && missing.server)
    view.localStatus = "Tavrin Local needs a model host and a local model server";
  else
    view.localStatus =
        missing.modelHost ? "Tavrin Local needs a model host" : "Tavrin Local needs a local model server";
  std::string detail;
  if (missing.modelHost)
    detail = "Name the model host (an https address) under " + std::string(formatting::kModelHostInfoKey) +
             " in " + inputs.configFilePath + ".";
  if (missing.server) {
    if (!detail.empty()) detail += " ";
    detail += "Put a local model server at " + missing.serverPath.string() +
              ", or name one in TAVRIN_LLAMA_SERVER_PATH.";
  }
  view.localDetail = detail;
  view.offersCloudFallback = inputs.cloudAvailable;
}

// Set-up and start cannot work while a part is missing; a download or a start under way
// goes on.
bool lacksParts(const AIFormattingInputs& inputs) {
  const auto lifecycle = inputs.lifecycle;
  return (inputs.localMissing.modelHost || inputs.localMissing.server) &&
         (lifecycle == LocalFormatterLifecycle::notInstalled ||
          lifecycle == LocalFormatterLifecycle::installedInactive ||
          lifecycle == LocalFormatterLifecycle::failed);
}

void describeLocalFormatter(const AIFormattingInputs& inputs, AIFormattingView& view) {
  const auto& install = inputs.installState;
  if (lacksParts(inputs)) return describeMissingParts(inputs, view);
  switch (inputs.lifecycle) {
    case LocalFormatterLifecycle::notInstalled:
      if (install.phase == LocalFormatterPhase::failed) {
        view.localStatus = "Set-up failed";
        view.localDetail = localFailureDetail(inputs);
        view.offersCloudFallback = inputs.cloudAvailable;
        setLocalAction(view, LocalFormatterAction::setUp, "Try Again");
      } else {
        view.localStatus =
            install.phase == LocalFormatterPhase::awaitingConfirmation ? "Set up Tavrin Local" : "Not set up";
        view.localDetail = localSetUpDetail(inputs.modelBytes);
        setLocalAction(view, LocalFormatterAction::setUp, "Download and Set Up");
      }
      return;
    case LocalFormatterLifecycle::downloading:
      view.localStatus = localDownloadStatus(install.downloadProgress);
      return;
    case LocalFormatterLifecycle::verifying:
      view.localStatus = "Verifying model\u2026";
      return;
    case LocalFormatterLifecycle::installedInactive:
      view.localStatus = "Installed";
      view.localDetail = "The model starts when you dictate.";
      setLocalAction(view, LocalFormatterAction::start, "Start Now");
      return;
    case LocalFormatterLifecycle::activating:
      view.localStatus = "Starting\u2026";
      return;
    case LocalFormatterLifecycle::warming:
      view.localStatus = "Warming up\u2026";
      return;
    case LocalFormatterLifecycle::readyCold:
    case LocalFormatterLifecycle::readyWarm:
      view.localStatus = "Ready";
      if (install.phase == LocalFormatterPhase::updateAvailable && install.availableUpdateVersion) {
        view.localDetail = "Version " + *install.availableUpdateVersion + " is available.";
        setLocalAction(view, LocalFormatterAction::setUp, "Update");
      }
      return;
    case LocalFormatterLifecycle::degraded:
      view.localStatus = "Using the last working model";
      view.localDetail = localFailureDetail(inputs);
      setLocalAction(view, LocalFormatterAction::setUp, "Try Again");
      return;
    case LocalFormatterLifecycle::failed:
      view.localStatus = "Unavailable";
      view.localDetail = localFailureDetail(inputs);
      view.offersCloudFallback = inputs.cloudAvailable;
      setLocalAction(view,
                     install.hasInstalledModel() ? LocalFormatterAction::start : LocalFormatterAction::setUp,
                     "Try Again");
      return;
  }
}

void describeOwnProvider(const AIFormattingInputs& inputs, AIFormattingView& view) {
  view.ownProvider = inputs.ownProvider;
  if (!inputs.ownProvider) return;
  const auto provider = *inputs.ownProvider;
  view.showsBaseURL = takesBaseURL(provider);
  view.baseURL = inputs.ownBaseURL;
  view.model = inputs.ownModel;
  view.showsAPIKey = takesAPIKey(provider);
  if (view.showsAPIKey) {
    view.apiKeyStatus = !inputs.ownKeyNeeded && !inputs.ownKey.isSaved() && !inputs.keySaveError
                            ? "No key needed for a server on this computer"
                            : inputs.keySaveError.value_or(apiKeyStatusText(inputs.ownKey));
  }
  if (inputs.ownSetupGap)
    view.setupNotice = "Dictations are not formatted until the provider is set up. " + *inputs.ownSetupGap;
  if (view.showsBaseURL && inputs.ownURLUnencrypted) {
    view.plainHTTPWarning = std::string(kPlainHTTPWarning);
    view.showsPlainHTTPChoice = true;
    view.plainHTTPAllowed = inputs.ownPlainHTTPAllowed;
  }
  view.testEnabled = !inputs.testRunning;
  view.testResult = inputs.testRunning ? "Testing\u2026" : inputs.testResult.value_or("");
}

}  // namespace

std::string localFormatterReasonText(formatting::ManagedLocalDegradedReason reason) {
  using Reason = formatting::ManagedLocalDegradedReason;
  switch (reason) {
    case Reason::downloadFailed:
      return "The model could not be downloaded.";
    case Reason::verificationFailed:
      return "The downloaded model did not pass its check.";
    case Reason::manifestUnavailable:
      return "The model host could not be reached.";
    case Reason::manifestInvalid:
      return "The model host described a model Tavrin cannot use.";
    case Reason::missingModel:
      return "The model file is missing.";
    case Reason::helperMissing:
      return "No local model server is installed.";
    case Reason::helperLaunchFailed:
      return "The local model server could not start.";
    case Reason::healthTimeout:
      return "The local model server did not answer in time.";
    case Reason::warmupFailed:
      return "The local model server could not warm up.";
    case Reason::activationFailed:
      return "The model could not be started.";
    case Reason::staleStateRecovered:
      return "Tavrin cleaned up after an earlier run.";
    case Reason::unknown:
      break;
  }
  return "Something went wrong.";
}

AIFormattingView aiFormattingView(const AIFormattingInputs& inputs) {
  AIFormattingView view;
  view.formattingEnabled = inputs.formattingEnabled;
  const bool local = inputs.mode == backend::FormattingMode::local;
  if (inputs.ownPicked || (local && inputs.ownProvider && !inputs.localPicked)) {
    view.choice = FormattingChoice::ownProvider;
    describeOwnProvider(inputs, view);
  } else if (local || inputs.localPicked) {
    view.choice = FormattingChoice::local;
    describeLocalFormatter(inputs, view);
  } else if (!inputs.cloudAvailable) {
    view.choice = FormattingChoice::none;
    // Only what can work here is offered: Tavrin Local only where it lacks no part.
    view.cloudUnavailableNotice =
        std::string(
            "Tavrin Cloud is unavailable in this build: it needs a Tavrin account service, and none is "
            "configured. Dictations are not formatted until you choose ") +
        (lacksParts(inputs) ? "your own provider." : "Tavrin Local or your own provider.");
  }
  view.actionEnabled = view.action != LocalFormatterAction::none && !inputs.busy;
  return view;
}

AIFormattingController::AIFormattingController(app::AppState& appState, std::function<void()> onChange)
    : appState_(appState),
      onChange_(std::move(onChange)),
      self_(std::make_shared<AIFormattingController*>(this)) {
  const auto onAny = [this](const auto&, const auto&) { changed(); };
  subscriptions_.push_back(appState_.formatting().llmPostProcessingEnabled().subscribe(onAny));
  subscriptions_.push_back(appState_.formatting().formattingMode().subscribe(onAny));
  subscriptions_.push_back(appState_.formatting().managedLocalLifecycleState().subscribe(onAny));
  subscriptions_.push_back(appState_.formatting().managedLocalDegradedReason().subscribe(onAny));
  // The install state and its download progress live in the provider configurations.
  subscriptions_.push_back(appState_.formatting().llmProviderStore().publishedConfigs().subscribe(onAny));
  subscriptions_.push_back(
      appState_.formatting().llmProviderStore().publishedActiveProvider().subscribe(onAny));
  keyChanges_ = runtime::NotificationCenter::defaultCenter().addObserver(
      formatting::LLMProviderStore::kAPIKeyDidLoad, [this](const runtime::Notification&) { changed(); });
}

AIFormattingInputs AIFormattingController::inputs() const {
  const auto config = appState_.formatting().llmProviderStore().managedLocalRuntimeConfig();
  AIFormattingInputs inputs;
  inputs.formattingEnabled = appState_.formatting().llmPostProcessingEnabled().get();
  inputs.mode = appState_.formatting().formattingMode().get();
  inputs.localPicked = localPicked_;
  inputs.lifecycle = appState_.formatting().managedLocalLifecycleState().get();
  inputs.degradedReason = appState_.formatting().managedLocalDegradedReason().get();
  inputs.installState = config.installState;
  inputs.modelBytes = formatting::ManagedLocalModelProfile::builtInOrDefault(config.selectedProfileID).bytes;
  inputs.busy = busy_;
  inputs.localMissing = appState_.formatting().managedLocalCoordinator().missingParts();
  inputs.configFilePath = backend::TavrinAppConfig::infoFilePath().string();
  inputs.cloudAvailable = appState_.account().tavrinAppConfig().has_value();
  auto& store = appState_.formatting().llmProviderStore();
  inputs.ownPicked = ownPicked_;
  if (const auto active = store.activeProvider();
      active && *active != formatting::LLMProvider::managedLocal) {
    inputs.ownProvider = active;
    const auto configs = store.configs();
    if (const auto found = configs.find(*active); found != configs.end()) {
      inputs.ownBaseURL = found->second.baseURL;
      inputs.ownModel = found->second.selectedModel;
      inputs.ownURLUnencrypted = foundation::isUnencryptedRemoteURL(found->second.baseURL);
      inputs.ownPlainHTTPAllowed =
          inputs.ownURLUnencrypted && store.isPlainHTTPAllowed(found->second.baseURL);
    }
    if (takesAPIKey(*active)) inputs.ownKey = store.apiKey(*active);
    inputs.ownKeyNeeded = store.needsAPIKey(*active);
    inputs.ownSetupGap = store.setupGap(*active);
  }
  inputs.keySaveError = keySaveError_;
  inputs.testRunning = testRunning_;
  inputs.testResult = testResult_;
  return inputs;
}

void AIFormattingController::changed() const {
  if (onChange_) onChange_();
}

void AIFormattingController::setFormattingEnabled(bool enabled) {
  if (enabled == appState_.formatting().llmPostProcessingEnabled().get()) return;
  appState_.formatting().setAIFormattingEnabledByUser(enabled, "settings_ai_formatting_switch");
  changed();
}

void AIFormattingController::choose(FormattingChoice choice) {
  if (choice == FormattingChoice::none) return;
  if (choice == FormattingChoice::ownProvider) {
    if (ownPicked_) return;
    localPicked_ = false;
    const auto active = appState_.formatting().llmProviderStore().activeProvider();
    chooseOwnProvider(
        active && *active != formatting::LLMProvider::managedLocal ? *active : ownProviderChoices().front());
    return;
  }
  ownPicked_ = false;
  if (choice == FormattingChoice::cloud) {
    localPicked_ = false;
    // Without an account service Tavrin Cloud cannot be chosen; the section says why.
    if (!inputs().cloudAvailable) {
      changed();
      return;
    }
    if (appState_.formatting().formattingMode().get() != backend::FormattingMode::cloud)
      appState_.formatting().updateFormattingMode(backend::FormattingMode::cloud, "tavrin_cloud_select");
    changed();
    return;
  }
  const bool localInUse =
      appState_.formatting().formattingMode().get() == backend::FormattingMode::local &&
      appState_.formatting().llmProviderStore().activeProvider() == formatting::LLMProvider::managedLocal;
  if (localInUse || localPicked_) return;
  localPicked_ = true;
  if (appState_.formatting()
          .llmProviderStore()
          .managedLocalRuntimeConfig()
          .installState.hasInstalledModel()) {
    startLocalAction(false, "wendle_local_select");
    return;
  }
  // The first download waits for the user's word.
  appState_.formatting().managedLocalRuntimePolicy().askForSetupConfirmation();
  changed();
}

void AIFormattingController::runAction() {
  switch (view().action) {
    case LocalFormatterAction::setUp:
      startLocalAction(true, "wendle_local_setup");
      return;
    case LocalFormatterAction::start:
      startLocalAction(false, "wendle_local_select");
      return;
    case LocalFormatterAction::none:
      return;
  }
}

void AIFormattingController::fallBackToCloud() {
  if (!inputs().cloudAvailable) return;
  localPicked_ = false;
  appState_.formatting().updateFormattingMode(backend::FormattingMode::cloud, "cloud_offline_fallback");
  changed();
}

void AIFormattingController::chooseOwnProvider(formatting::LLMProvider provider) {
  ownPicked_ = true;
  keySaveError_.reset();
  testResult_.reset();
  appState_.formatting().llmProviderStore().ensureConfig(provider);
  appState_.formatting().updateFormattingMode(backend::FormattingMode::local, "own_provider_select",
                                              provider);
  changed();
}

void AIFormattingController::editOwnConfig(
    const std::function<void(formatting::LLMProviderStore::ProviderConfig&)>& change) {
  auto& store = appState_.formatting().llmProviderStore();
  const auto provider = store.activeProvider();
  if (!provider || *provider == formatting::LLMProvider::managedLocal) return;
  store.ensureConfig(*provider);
  auto configs = store.configs();
  change(configs.at(*provider));
  store.setConfigs(std::move(configs));
  testResult_.reset();
  changed();
}

void AIFormattingController::setOwnBaseURL(const std::string& url) {
  editOwnConfig([&](auto& config) {
    config.baseURL =
        formatting::LLMProviderStore::withoutTrailingSlashes(std::string(foundation::trimmed(url)));
  });
}

void AIFormattingController::setOwnModel(const std::string& model) {
  editOwnConfig([&](auto& config) { config.selectedModel = std::string(foundation::trimmed(model)); });
}

void AIFormattingController::setPlainHTTPAllowed(bool allowed) {
  auto& store = appState_.formatting().llmProviderStore();
  const auto provider = store.activeProvider();
  if (!provider) return;
  const auto configs = store.configs();
  const auto config = configs.find(*provider);
  if (config == configs.end()) return;
  store.setPlainHTTPAllowed(config->second.baseURL, allowed);
  testResult_.reset();
  changed();
}

void AIFormattingController::saveOwnAPIKey(const std::string& key) {
  const auto provider = appState_.formatting().llmProviderStore().activeProvider();
  if (!provider || !takesAPIKey(*provider) || foundation::trimmed(key).empty()) return;
  try {
    appState_.formatting().llmProviderStore().saveAPIKey(*provider, key);
    keySaveError_.reset();
    appState_.formatting().apiKeySaved();
  } catch (const foundation::KeychainError& error) {
    keySaveError_ = keyringErrorText(error);
  }
  testResult_.reset();
  changed();
}

void AIFormattingController::testOwnProvider() {
  if (testRunning_) return;
  testRunning_ = true;
  testResult_.reset();
  changed();
  runtime::spawn(appState_.mainExecutor(), [weakState = appState_.weak_from_this(),
                                            weakSelf = std::weak_ptr<AIFormattingController*>(self_)] {
    return runOwnProviderTest(weakState, weakSelf);
  });
}

void AIFormattingController::finishOwnTest(std::string result) {
  testRunning_ = false;
  testResult_ = std::move(result);
  changed();
}

void AIFormattingController::startLocalAction(bool setUp, std::string source) {
  if (busy_) return;
  busy_ = true;
  changed();
  runtime::spawn(appState_.mainExecutor(), [weakState = appState_.weak_from_this(),
                                            weakSelf = std::weak_ptr<AIFormattingController*>(self_), setUp,
                                            source = std::move(source)] {
    return runAIFormattingPaneAction(weakState, weakSelf, setUp, source);
  });
}

void AIFormattingController::finishLocalAction(bool usable) {
  busy_ = false;
  if (usable) localPicked_ = false;
  changed();
}

}  // namespace tavrin::ui::settings
