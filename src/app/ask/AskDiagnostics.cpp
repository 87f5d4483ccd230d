// The internal Ask diagnostics: the stored switches, with uploading never on while saving is
// off, the bundles' folder actions of the settings panel and the bundle of a finished turn.
#include "app/ask/AskDiagnostics.h"

#include <system_error>

#include "app/desktop/DesktopSeams.h"
#include "app/settings/SettingsKeys.h"

namespace tavrin::app {

AskDiagnostics::AskDiagnostics(Services services)
    : main_(services.main),
      defaults_(services.defaults),
      log_(std::move(services.log)),
      bundlesFolder_(std::move(services.bundlesFolder)),
      windows_(std::move(services.windows)),
      reportError_(std::move(services.reportError)) {}

void AskDiagnostics::setAskDiagnosticsPanelUnlocked(bool unlocked) {
  if (askDiagnosticsPanelUnlocked_.get() == unlocked) return;
  askDiagnosticsPanelUnlocked_ = unlocked;
  defaults_.setBool(settings_keys::kAskDiagnosticsPanelUnlocked, unlocked);
}

void AskDiagnostics::setAskDiagnosticsSaveDebugBundlesEnabled(bool enabled) {
  if (askDiagnosticsSaveDebugBundlesEnabled_.get() == enabled) return;
  askDiagnosticsSaveDebugBundlesEnabled_ = enabled;
  defaults_.setBool(settings_keys::kAskDiagnosticsSaveDebugBundles, enabled);
  if (!enabled) setAskDiagnosticsUploadDebugTracesEnabled(false);
}

void AskDiagnostics::setAskDiagnosticsUploadDebugTracesEnabled(bool enabled) {
  const bool old = askDiagnosticsUploadDebugTracesEnabled_.get();
  askDiagnosticsUploadDebugTracesEnabled_ = enabled;
  applyUploadDebugTracesChange(enabled, old);
}

// Uploading traces is never on while saving bundles is off.
void AskDiagnostics::applyUploadDebugTracesChange(bool enabled, bool old) {
  if (enabled && !askDiagnosticsSaveDebugBundlesEnabled_.get()) {
    askDiagnosticsUploadDebugTracesEnabled_ = false;
    applyUploadDebugTracesChange(false, true);
    return;
  }
  if (enabled == old) return;
  defaults_.setBool(settings_keys::kAskDiagnosticsUploadDebugTraces, enabled);
}

void AskDiagnostics::hydrate() {
  setAskDiagnosticsPanelUnlocked(defaults_.boolean(settings_keys::kAskDiagnosticsPanelUnlocked, false));
  setAskDiagnosticsSaveDebugBundlesEnabled(
      defaults_.boolean(settings_keys::kAskDiagnosticsSaveDebugBundles, false));
  setAskDiagnosticsUploadDebugTracesEnabled(
      defaults_.boolean(settings_keys::kAskDiagnosticsUploadDebugTraces, false) &&
      askDiagnosticsSaveDebugBundlesEnabled_.get());
}

void AskDiagnostics::unlockAskDiagnosticsPanel() {
  setAskDiagnosticsPanelUnlocked(true);
  log_("compose", foundation::DiagnosticLog::Level::info, "compose.diagnostics.unlocked",
       "Internal Ask diagnostics panel unlocked", {});
}

void AskDiagnostics::revealAskDebugBundles() {
  std::error_code error;
  std::filesystem::create_directories(bundlesFolder_, error);
  if (!error) std::filesystem::permissions(bundlesFolder_, std::filesystem::perms::owner_all, error);
  if (error) {
    reportError_("Failed to reveal Ask diagnostics: " + error.message());
    return;
  }
  if (windows_) windows_->revealFile(bundlesFolder_);
}

void AskDiagnostics::deleteAskDebugBundles() {
  try {
    ask::AskDebugBundleStore::deleteAllBundles(bundlesFolder_);
  } catch (const std::exception& e) {
    reportError_(std::string("Failed to delete Ask diagnostics: ") + e.what());
    return;
  }
  log_("compose", foundation::DiagnosticLog::Level::info, "compose.diagnostics.deleted",
       "Ask debug bundles deleted", {});
}

void AskDiagnostics::saveAskDebugBundle(const backend::TavrinAskDraftRequest& request,
                                        std::string rawTranscript, std::string sanitizedTranscript,
                                        std::string effectiveCommandInput,
                                        std::optional<backend::TavrinAskDraftResponse> response,
                                        std::optional<ask::AskDebugBundleStore::ErrorSnapshot> error,
                                        std::optional<double> latencyMs, const CaptureIntent& intent) {
  if (!askDiagnosticsSaveDebugBundlesEnabled_.get()) return;
  ask::AskDebugBundleStore::BundleInput input{request,
                                              std::move(rawTranscript),
                                              std::move(sanitizedTranscript),
                                              std::move(effectiveCommandInput),
                                              intent.diagnosticsMetadata(),
                                              std::move(response),
                                              std::move(error),
                                              latencyMs};
  try {
    const auto folder = ask::AskDebugBundleStore::writeBundle(input, bundlesFolder_, main_.clock().now());
    const bool upload = request.diagnostics && request.diagnostics->uploadDebugTrace.value_or(false);
    log_("compose", foundation::DiagnosticLog::Level::info, "compose.diagnostics.bundle_saved",
         "Ask debug bundle saved",
         {{"turnID", request.turnId},
          {"path", folder.string()},
          {"braintrustUploadRequested", upload ? "true" : "false"}});
  } catch (const std::exception& e) {
    log_("compose", foundation::DiagnosticLog::Level::warning, "compose.diagnostics.bundle_save_failed",
         "Ask debug bundle save failed", {{"turnID", request.turnId}, {"error", e.what()}});
  }
}

}  // namespace tavrin::app
