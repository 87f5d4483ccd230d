#pragma once
// The plain-text diagnostics report of the managed local formatter: its lifecycle, its
// installation, and the server's state and latest launch data, 22 lines joined by line
// feeds. The app state gathers the inputs; this builds the text. Pure; any thread.

#include <filesystem>
#include <optional>
#include <string>

#include "formatting/ManagedLocalRuntimeConfig.h"
#include "formatting/local/ManagedLocalLifecycle.h"

namespace tavrin::formatting {

struct ManagedLocalDiagnosticsInputs {
  ManagedLocalRuntimeConfig config;
  ManagedLocalLifecycleState lifecycleState = ManagedLocalLifecycleState::notInstalled;
  std::optional<ManagedLocalDegradedReason> degradedReason;
  std::optional<WendleLocalManifestSource> lastManifestSource;
  std::filesystem::path runtimeFolder;
};

std::string managedLocalDiagnosticsText(const ManagedLocalDiagnosticsInputs& inputs);

}  // namespace tavrin::formatting
