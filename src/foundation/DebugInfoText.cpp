#include "foundation/DebugInfoText.h"

#include "foundation/CredentialEcho.h"
#include "foundation/DateForms.h"

namespace tavrin::foundation {

std::string DiagnosticLog::formatLine(const Entry& entry) {
  std::string line = formatIso8601Milliseconds(entry.timestamp) + " [" + std::string(levelText(entry.level)) +
                     "] [" + entry.category + "] " + entry.eventCode + " " + entry.message;
  if (const auto details = metadataText(entry.metadata); !details.empty()) line += " metadata=" + details;
  return line;
}

std::string debugInfoText(const DiagnosticLog& log, const AppStateDiagnostics& app, int limit,
                          const runtime::Clock& clock) {
  const auto entries = log.recentEntries(limit);
  const auto version = DiagnosticLog::appVersionString();
  const std::string micOverride =
      app.sessionSelectedInputDeviceID
          ? "session(id=" + std::to_string(*app.sessionSelectedInputDeviceID) + ")"
          : "none";
  std::string text = "Tavrin Debug Info";
  const auto line = [&text](std::string_view part) {
    text += '\n';
    text += part;
  };
  line("Generated: " + formatIso8601Milliseconds(clock.now()));
  line("Session ID: " + log.sessionId());
  line("App: " + version.version + " (" + version.build + ")");
  line("Bundle ID: " + version.bundleIdentifier);
  line("OS: " + DiagnosticLog::osVersionString());
  line("Hardware: " + DiagnosticLog::hardwareModel());
  line("App State: " + app.stateDiagnosticName);
  line("Model Status: " + app.speechModelStatusSummary);
  line(std::string("Accessibility: ") + (app.accessibilityTrusted ? "trusted" : "notTrusted"));
  line("Microphone: " + app.microphoneStatus);
  line("Screen Context: " + app.screenContext);
  line("Input Device: " + app.inputDeviceSummary);
  line("Mic Override: " + micOverride);
  line("Last Error: " + app.errorMessage.value_or("none"));
  line("");
  line(app.managedLocalDiagnosticsText);
  line("");
  line("Recent Logs (" + std::to_string(entries.size()) + "):");
  if (entries.empty()) line("- none");
  for (const auto& entry : entries) line("- " + DiagnosticLog::formatLine(entry));
  // Pasted into support requests: no line keeps a saved key or token of the user's, nor a key
  // a server quoted in its error.
  return withoutSavedSecrets(text, app.savedSecrets);
}

}  // namespace tavrin::foundation
