#include "formatting/local/ManagedLocalDiagnosticsReport.h"

#include <charconv>

#include "foundation/DateForms.h"

namespace tavrin::formatting {
namespace {

constexpr std::string_view kNone = "none";

std::string orNone(const std::optional<std::string>& text) { return text ? *text : std::string(kNone); }

template <class E>
std::string rawOrNone(const std::optional<E>& value) {
  return value ? std::string(foundation::wireValue(*value)) : std::string(kNone);
}

std::string millisecondsOrNone(const std::optional<double>& value) {
  if (!value) return std::string(kNone);
  // Whatever the process's locale: a point, no grouping.
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, *value, std::chars_format::fixed, 1);
  return std::string(text, result.ptr);
}

std::string folderText(const std::filesystem::path& folder) {
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string managedLocalDiagnosticsText(const ManagedLocalDiagnosticsInputs& inputs) {
  const ManagedLocalRuntimeConfig& config = inputs.config;
  const WendleLocalInstallState& install = config.installState;
  const std::pair<std::string_view, std::string> lines[] = {
      {"Lifecycle State: ", std::string(foundation::wireValue(inputs.lifecycleState))},
      {"Degraded Reason: ", rawOrNone(inputs.degradedReason)},
      {"Manifest Source: ", rawOrNone(inputs.lastManifestSource)},
      {"Selected Profile: ", config.selectedProfileID},
      {"Active Asset Version: ", orNone(config.activeAssetVersion)},
      {"Install Phase: ", std::string(foundation::wireValue(install.phase))},
      {"Installed Asset Version: ", orNone(install.installedAssetVersion)},
      {"Available Update Version: ", orNone(install.availableUpdateVersion)},
      {"Install Failure Reason: ", rawOrNone(install.failureReason)},
      {"Install Failure Message: ", orNone(install.failureMessage)},
      {"Daemon State: ", std::string(foundation::wireValue(config.daemonState))},
      {"Daemon Port: ", std::to_string(config.daemonPort)},
      {"Last Health Check: ", config.lastHealthCheck
                                  ? foundation::formatIso8601Milliseconds(*config.lastHealthCheck)
                                  : std::string(kNone)},
      {"Last Launch Error: ", orNone(config.lastLaunchError)},
      {"Last Launch Duration Ms: ", millisecondsOrNone(config.lastLaunchDurationMs)},
      {"Cold Start Ms: ", millisecondsOrNone(config.latencySamples.coldStartMs)},
      {"Warm Request Ms: ", millisecondsOrNone(config.latencySamples.warmRequestMs)},
      {"Runtime Session ID: ", orNone(config.runtimeSessionID)},
      {"Runtime PID: ", config.runtimePid ? std::to_string(*config.runtimePid) : std::string(kNone)},
      {"Runtime Lock Path: ", orNone(config.runtimeLockPath)},
      {"Managed Local Logs: ", folderText(inputs.runtimeFolder)},
  };
  std::string text = "Managed Local";
  for (const auto& [label, value] : lines) {
    text += '\n';
    text += label;
    text += value;
  }
  return text;
}

}  // namespace tavrin::formatting
