#pragma once
// What the debug text and the diagnostics export need to know of the running app,
// filled by the app state on the main executor and handed down as a plain record, so
// the foundation never reaches up into the app.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::foundation {

struct AppStateDiagnostics {
  std::string stateDiagnosticName{};
  std::string speechModelStatusSummary{};
  bool accessibilityTrusted = false;
  // "notDetermined", "restricted", "denied", "authorized" or "unknown".
  std::string microphoneStatus = "unknown";
  // "available", "not_set_up" or "waiting_for_settings".
  std::string screenContext = "not_set_up";
  std::string inputDeviceSummary{};
  std::optional<std::uint32_t> sessionSelectedInputDeviceID{};
  std::optional<std::string> errorMessage{};
  std::string managedLocalDiagnosticsText{};
  // The managed local server's log folder; none when there is no such server.
  std::optional<std::filesystem::path> managedLocalLogDirectory{};
  // The user's saved provider keys and account tokens: no text of the debug summary or the
  // export keeps them, whatever their form.
  std::vector<std::string> savedSecrets{};
};

}  // namespace tavrin::foundation
