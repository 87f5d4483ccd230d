#include "ui/settings/AIFormattingModel.h"

#include <algorithm>
#include <cmath>

#include "formatting/local/ManagedLocalCoordinator.h"
#include "foundation/ByteCountText.h"

namespace tavrin::ui::settings {

// The action of the section that outlives neither the app state's nor the section's wish:
// it keeps the app state while the coordinator works, and tells the section if it is there.
runtime::Task<> runAIFormattingPaneAction(std::weak_ptr<app::AppState> weakState,
                                          std::weak_ptr<AIFormattingController*> weakSelf, bool setUp,
                                          std::string source) {
  bool usable = false;
  if (const auto state = weakState.lock()) {
    auto acting = setUp ? state->setUpManagedLocalFormatter(source) : state->useManagedLocalFormatter(source);
    usable = co_await acting;
    if (usable) state->updateFormattingMode(backend::FormattingMode::local, source);
  }
  if (const auto self = weakSelf.lock()) (*self)->finishLocalAction(usable);
}

namespace {

using LocalFormatterLifecycle = formatting::ManagedLocalLifecycleState;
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

void describeLocalFormatter(const AIFormattingInputs& inputs, AIFormattingView& view) {
  const auto& install = inputs.installState;
  switch (inputs.lifecycle) {
    case LocalFormatterLifecycle::notInstalled:
      if (install.phase == LocalFormatterPhase::failed) {
        view.localStatus = "Set-up failed";
        view.localDetail = localFailureDetail(inputs);
        view.offersCloudFallback = true;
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
      view.offersCloudFallback = true;
      setLocalAction(view,
                     install.hasInstalledModel() ? LocalFormatterAction::start : LocalFormatterAction::setUp,
                     "Try Again");
      return;
  }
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
  view.choice = inputs.mode == backend::FormattingMode::local || inputs.localPicked ? FormattingChoice::local
                                                                                    : FormattingChoice::cloud;
  if (view.choice == FormattingChoice::local) describeLocalFormatter(inputs, view);
  view.actionEnabled = view.action != LocalFormatterAction::none && !inputs.busy;
  return view;
}

AIFormattingController::AIFormattingController(app::AppState& appState, std::function<void()> onChange)
    : appState_(appState),
      onChange_(std::move(onChange)),
      self_(std::make_shared<AIFormattingController*>(this)) {
  const auto onAny = [this](const auto&, const auto&) { changed(); };
  subscriptions_.push_back(appState_.llmPostProcessingEnabled.subscribe(onAny));
  subscriptions_.push_back(appState_.formattingMode.subscribe(onAny));
  subscriptions_.push_back(appState_.managedLocalLifecycleState.subscribe(onAny));
  subscriptions_.push_back(appState_.managedLocalDegradedReason.subscribe(onAny));
  // The install state and its download progress live in the provider configurations.
  subscriptions_.push_back(appState_.llmProviderStore().publishedConfigs().subscribe(onAny));
}

AIFormattingInputs AIFormattingController::inputs() const {
  const auto config = appState_.llmProviderStore().managedLocalRuntimeConfig();
  AIFormattingInputs inputs;
  inputs.formattingEnabled = appState_.llmPostProcessingEnabled.get();
  inputs.mode = appState_.formattingMode.get();
  inputs.localPicked = localPicked_;
  inputs.lifecycle = appState_.managedLocalLifecycleState.get();
  inputs.degradedReason = appState_.managedLocalDegradedReason.get();
  inputs.installState = config.installState;
  inputs.modelBytes = formatting::ManagedLocalModelProfile::builtInOrDefault(config.selectedProfileID).bytes;
  inputs.busy = busy_;
  return inputs;
}

void AIFormattingController::changed() const {
  if (onChange_) onChange_();
}

void AIFormattingController::setFormattingEnabled(bool enabled) {
  if (enabled == appState_.llmPostProcessingEnabled.get()) return;
  appState_.setAIFormattingEnabledByUser(enabled, "settings_ai_formatting_switch");
  changed();
}

void AIFormattingController::choose(FormattingChoice choice) {
  if (choice == FormattingChoice::cloud) {
    localPicked_ = false;
    if (appState_.formattingMode.get() != backend::FormattingMode::cloud)
      appState_.updateFormattingMode(backend::FormattingMode::cloud, "tavrin_cloud_select");
    changed();
    return;
  }
  if (appState_.formattingMode.get() == backend::FormattingMode::local || localPicked_) return;
  localPicked_ = true;
  if (appState_.llmProviderStore().managedLocalRuntimeConfig().installState.hasInstalledModel()) {
    startLocalAction(false, "wendle_local_select");
    return;
  }
  // The first download waits for the user's word.
  appState_.managedLocalRuntimePolicy().askForSetupConfirmation();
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
  localPicked_ = false;
  appState_.updateFormattingMode(backend::FormattingMode::cloud, "cloud_offline_fallback");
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
