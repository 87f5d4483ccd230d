#pragma once
// The internal Ask diagnostics: the settings panel's unlock, the switches that save a debug
// bundle of each finished turn and ask the backend to upload its trace, and the folder of
// those bundles (shown, emptied). The switches are kept in the settings store. It needs the
// main loop, the settings store, the log, the bundles' folder, the windows that reveal it (none
// without a display) and where a failed folder action is reported. Main executor only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/state/CaptureIntent.h"
#include "ask/AskDebugBundleStore.h"
#include "backend/TavrinAskDraft.h"
#include "foundation/LogWriter.h"
#include "foundation/UserDefaults.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"

namespace tavrin::app {

class AppWindows;

class AskDiagnostics {
  runtime::RunLoop& main_;

 public:
  struct Services {
    runtime::RunLoop& main;
    foundation::UserDefaults& defaults;
    foundation::LogWriter log;
    std::filesystem::path bundlesFolder;
    std::shared_ptr<AppWindows> windows;
    // Shows the message of a folder action that failed.
    std::function<void(std::string message)> reportError;
  };
  explicit AskDiagnostics(Services services);
  AskDiagnostics(const AskDiagnostics&) = delete;
  AskDiagnostics& operator=(const AskDiagnostics&) = delete;

  const runtime::Published<bool>& askDiagnosticsPanelUnlocked() const { return askDiagnosticsPanelUnlocked_; }
  const runtime::Published<bool>& askDiagnosticsSaveDebugBundlesEnabled() const {
    return askDiagnosticsSaveDebugBundlesEnabled_;
  }
  // Never on while saving bundles is off.
  const runtime::Published<bool>& askDiagnosticsUploadDebugTracesEnabled() const {
    return askDiagnosticsUploadDebugTracesEnabled_;
  }
  // Each stores the value; switching saving off switches uploading off too.
  void setAskDiagnosticsPanelUnlocked(bool unlocked);
  void setAskDiagnosticsSaveDebugBundlesEnabled(bool enabled);
  void setAskDiagnosticsUploadDebugTracesEnabled(bool enabled);
  // Reads the stored switches.
  void hydrate();

  void unlockAskDiagnosticsPanel();
  void revealAskDebugBundles();
  void deleteAskDebugBundles();
  const std::filesystem::path& askDebugBundlesFolder() const { return bundlesFolder_; }
  // Writes the turn's bundle while saving is on; a failure is logged.
  void saveAskDebugBundle(const backend::TavrinAskDraftRequest& request, std::string rawTranscript,
                          std::string sanitizedTranscript, std::string effectiveCommandInput,
                          std::optional<backend::TavrinAskDraftResponse> response,
                          std::optional<ask::AskDebugBundleStore::ErrorSnapshot> error,
                          std::optional<double> latencyMs, const CaptureIntent& intent);

 private:
  void applyUploadDebugTracesChange(bool enabled, bool old);

  foundation::UserDefaults& defaults_;
  foundation::LogWriter log_;
  std::filesystem::path bundlesFolder_;
  std::shared_ptr<AppWindows> windows_;
  std::function<void(std::string)> reportError_;
  runtime::Published<bool> askDiagnosticsPanelUnlocked_{main_, false};
  runtime::Published<bool> askDiagnosticsSaveDebugBundlesEnabled_{main_, false};
  runtime::Published<bool> askDiagnosticsUploadDebugTracesEnabled_{main_, false};
};

}  // namespace tavrin::app
