#pragma once
// The app's diagnostics: the facts the debug text and the diagnostics export report (the
// state's name, the speech model, permissions, the input device, the last error and the
// managed local formatter), the visible windows a stall record lists, and the export itself,
// which zips the bundle off the main thread while `diagnosticsExportInProgress` is set. It
// reads the permission services itself and the other concerns through DiagnosticsSources; a
// failed export is told through `reportError`. Main executor only; the export holds this object weakly
// (setLifetime) and cancelTasks ends it.

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/DesktopSeams.h"
#include "app/state/AppStateEnums.h"
#include "audio/AudioInputDeviceManaging.h"
#include "audio/AudioRecording.h"
#include "foundation/AppStateDiagnostics.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/DiagnosticsExporter.h"
#include "runtime/Executor.h"
#include "runtime/KeptTasks.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"

namespace tavrin::app {

// What the diagnostics read of the other concerns; nothing here changes them.
class DiagnosticsSources {
 public:
  virtual ~DiagnosticsSources() = default;
  virtual State captureState() const = 0;
  virtual std::string speechModelStatusSummary() const = 0;
  virtual ScreenContextAccessStatus screenContextAccessStatus() const = 0;
  virtual bool accessibilityTrusted() const = 0;
  virtual audio::MicrophoneAuthorization microphoneAuthorization() const = 0;
  // The system's default input; none when unknown.
  struct ActiveInput {
    audio::AudioDeviceID id = 0;
    std::string name;
    std::string uid;
    bool isBuiltIn = false;
  };
  virtual std::optional<ActiveInput> activeInput() const = 0;
  virtual std::optional<audio::AudioDeviceID> sessionSelectedInputDeviceID() const = 0;
  virtual std::optional<std::string> errorMessage() const = 0;
  virtual std::string managedLocalDiagnosticsText() const = 0;
  // The user's provider keys and account tokens this app holds.
  virtual std::vector<std::string> savedSecrets() const = 0;
};

class Diagnostics final {
  runtime::RunLoop& main_;

 public:
  struct Services {
    runtime::RunLoop& main;
    // Gathers and zips the export.
    runtime::Executor& background;
    std::shared_ptr<foundation::DiagnosticLog> log;
    // Where the export writes.
    foundation::DiagnosticsExportOptions exportOptions;
    // Shows the exported file; none: not shown.
    std::shared_ptr<AppWindows> windows;
    // The window list of stall records; none: "none".
    std::shared_ptr<ApplicationActivity> application;
    const DiagnosticsSources& sources;
    // Shows a failed export's message.
    std::function<void(std::string message)> reportError;
    std::function<std::string(std::exception_ptr)> failureDescription;
  };
  explicit Diagnostics(Services services);
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;
  // The owner's lifetime: the export holds it weakly; before it is set no export starts.
  void setLifetime(std::weak_ptr<Diagnostics> self) { self_ = std::move(self); }
  void cancelTasks() const { tasks_.cancelAll(); }

  // True while a diagnostics export gathers and zips the bundle off the main thread (written
  // only here).
  runtime::Published<bool> diagnosticsExportInProgress{main_, false};
  // Zips the diagnostics bundle into the Downloads folder off the main thread and shows the
  // file; a second call while one runs does nothing. Never throws: a failure shows through
  // `reportError`.
  void exportDiagnostics();

  foundation::AppStateDiagnostics appStateDiagnostics() const;
  std::string inputDeviceSummary() const;
  std::string debugInfoText(int limit = foundation::DiagnosticLog::kMaxRingBufferEntries) const;
  std::string_view stateDiagnosticName() const;
  // The visible windows as "class<content>,..."; "none" without any.
  std::string visibleWindowsDescription() const;

 private:
  runtime::Executor& background_;
  std::shared_ptr<foundation::DiagnosticLog> log_;
  foundation::DiagnosticsExportOptions exportOptions_;
  std::shared_ptr<AppWindows> windows_;
  std::shared_ptr<ApplicationActivity> application_;
  const DiagnosticsSources& sources_;
  std::function<void(std::string)> reportError_;
  std::function<std::string(std::exception_ptr)> failureDescription_;
  std::weak_ptr<Diagnostics> self_;
  runtime::KeptTasks tasks_;
};

class AppState;

// The app state's concerns, read through the app state.
class AppStateDiagnosticsSources final : public DiagnosticsSources {
 public:
  explicit AppStateDiagnosticsSources(const AppState& state) : state_(state) {}
  State captureState() const override;
  std::string speechModelStatusSummary() const override;
  ScreenContextAccessStatus screenContextAccessStatus() const override;
  bool accessibilityTrusted() const override;
  audio::MicrophoneAuthorization microphoneAuthorization() const override;
  std::optional<ActiveInput> activeInput() const override;
  std::optional<audio::AudioDeviceID> sessionSelectedInputDeviceID() const override;
  std::optional<std::string> errorMessage() const override;
  std::string managedLocalDiagnosticsText() const override;
  std::vector<std::string> savedSecrets() const override;

 private:
  const AppState& state_;
};

}  // namespace tavrin::app
