// The app-state facts the debug text and the diagnostics export read, gathered on the main
// executor into the foundation's plain record, and the export itself.
#include "app/diagnostics/Diagnostics.h"

#include "formatting/local/ManagedLocalLLMDaemon.h"
#include "foundation/DebugInfoText.h"
#include "foundation/UnicodeText.h"
#include "runtime/Spawn.h"

namespace tavrin::app {

namespace {

constexpr std::size_t kWindowContentNameLimit = 100;

}  // namespace

Diagnostics::Diagnostics(Services services)
    : main_(services.main),
      background_(services.background),
      log_(std::move(services.log)),
      exportOptions_(std::move(services.exportOptions)),
      windows_(std::move(services.windows)),
      application_(std::move(services.application)),
      sources_(services.sources),
      reportError_(std::move(services.reportError)),
      failureDescription_(std::move(services.failureDescription)) {}

std::string Diagnostics::inputDeviceSummary() const {
  const auto input = sources_.activeInput();
  if (!input) return "unknown";
  return input->name + " (id=" + std::to_string(input->id) + ", uid=" + input->uid + ", " +
         (input->isBuiltIn ? "built-in" : "external") + ")";
}

foundation::AppStateDiagnostics Diagnostics::appStateDiagnostics() const {
  foundation::AppStateDiagnostics facts;
  facts.stateDiagnosticName = std::string(stateDiagnosticName());
  facts.speechModelStatusSummary = sources_.speechModelStatusSummary();
  facts.accessibilityTrusted = sources_.accessibilityTrusted();
  facts.microphoneStatus =
      std::string(audio::microphoneAuthorizationName(sources_.microphoneAuthorization()));
  facts.screenContext = std::string(screenContextDiagnosticName(sources_.screenContextAccessStatus()));
  facts.inputDeviceSummary = inputDeviceSummary();
  facts.sessionSelectedInputDeviceID = sources_.sessionSelectedInputDeviceID();
  facts.errorMessage = sources_.errorMessage();
  facts.managedLocalDiagnosticsText = sources_.managedLocalDiagnosticsText();
  facts.managedLocalLogDirectory = formatting::ManagedLocalLLMDaemon::runtimeLogDirectory();
  facts.savedSecrets = sources_.savedSecrets();
  return facts;
}

std::string Diagnostics::debugInfoText(int limit) const {
  return foundation::debugInfoText(*log_, appStateDiagnostics(), limit, main_.clock());
}

std::string_view Diagnostics::stateDiagnosticName() const {
  switch (sources_.captureState()) {
    case State::awaitingAccessibility:
      return "awaitingAccessibility";
    case State::awaitingMicrophone:
      return "awaitingMicrophone";
    case State::loading:
      return "loading";
    case State::ready:
      return "ready";
    case State::recording:
      return "recording";
    case State::transcribing:
      return "transcribing";
    case State::modelLoadFailed:
      return "modelLoadFailed";
  }
  return "loading";
}

std::string Diagnostics::visibleWindowsDescription() const {
  std::string text;
  if (application_) {
    for (const auto& window : application_->windows()) {
      if (!window.isVisible) continue;
      const std::string content =
          window.contentControllerClassName.value_or(window.contentViewClassName.value_or("empty"));
      if (!text.empty()) text += ',';
      text += window.className;
      text += '<';
      text += foundation::graphemePrefix(content, kWindowContentNameLimit);
      text += '>';
    }
  }
  return text.empty() ? "none" : text;
}

void Diagnostics::exportDiagnostics() {
  if (diagnosticsExportInProgress.get()) return;
  diagnosticsExportInProgress = true;
  // The app's facts are taken here; the copying of logs and the zipping run in the
  // background, as they can take long with large logs.
  tasks_.keep(runtime::spawnWeak(
      main_, self_,
      [diagnostics = appStateDiagnostics(), options = exportOptions_](Diagnostics& self) -> runtime::Task<> {
        std::optional<std::filesystem::path> zipFile;
        std::exception_ptr failure;
        co_await runtime::switchTo(self.background_);
        try {
          zipFile = foundation::DiagnosticsExporter::exportDiagnostics(diagnostics, *self.log_, options);
        } catch (...) {
          failure = std::current_exception();
        }
        co_await runtime::switchTo(self.main_);
        self.diagnosticsExportInProgress = false;
        if (zipFile && self.windows_) self.windows_->revealFile(*zipFile);
        // The exporter has logged a failure itself.
        if (failure && self.reportError_)
          self.reportError_("Failed to export: " + self.failureDescription_(failure));
      }));
}

}  // namespace tavrin::app
