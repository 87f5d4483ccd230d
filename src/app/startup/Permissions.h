#pragma once
// X11 input access ("accessibility") and the microphone: the published flags the views and the
// readiness read, their refresh, the microphone check and its poll, the revocation poll of a
// running session and the desktop's settings pages. On this desktop nothing is granted by hand:
// what the session offers decides, and a request is the same check. It owns the trust and
// microphone providers and the settings opener; it needs the main loop, the settings store,
// the log and its neighbours (PermissionsNeighbours.h). Main executor only; owned by the app state.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/desktop/DesktopSeams.h"
#include "app/startup/PermissionsNeighbours.h"
#include "foundation/EventLog.h"
#include "foundation/LogWriter.h"
#include "foundation/UserDefaults.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"

namespace tavrin::app {

class Permissions final {
 public:
  struct Services {
    runtime::RunLoop& main;
    foundation::UserDefaults& defaults;
    foundation::LogWriter log;
    std::shared_ptr<AccessibilityTrust> accessibilityTrust;
    std::shared_ptr<MicrophonePermissionProviding> microphonePermissionProvider;
    std::shared_ptr<SystemSettingsOpening> systemSettings;
  };
  // The desktop's settings pages by our own names (SystemSettingsOpening maps them to a
  // program): only the sound settings exist on this desktop.
  static constexpr const char* kMicrophoneSettingsURL = "desktop-settings:sound-input";
  static constexpr const char* kAccessibilitySettingsURL = "desktop-settings:accessibility";
  static constexpr const char* kScreenCaptureSettingsURL = "desktop-settings:screen-capture";
  // There is no per-application microphone permission here: the sound server refusing us is
  // what a refusal means, so the message points at the server.
  static constexpr const char* kMicrophoneRequiredMessage =
      "Microphone access required. Check that the sound server (PulseAudio or PipeWire) is running.";

  // `microphonePermissionProvider` must be set. The accessibility flag starts as the trust says.
  Permissions(Services services, PermissionsNeighbours& neighbours);
  Permissions(const Permissions&) = delete;
  Permissions& operator=(const Permissions&) = delete;
  // The handle the timers hold: one sharing its owner's lifetime. Set once, before any poll.
  void setLifetime(std::weak_ptr<Permissions> self) { self_ = std::move(self); }
  // Stops the polls; run once, by the owner's teardown.
  void teardown();

  // ---- Published (written here).
  runtime::Published<bool> isAccessibilityGranted;
  runtime::Published<bool> micPermissionGranted;
  // A recording found the microphone refused.
  void noteMicrophoneRefused() { micPermissionGranted = false; }

  // Accessibility (trust, a running listener or the listener's probe, in that order) and
  // the microphone, then the screen-context status.
  void refreshPermissions();
  // Assigns only what differs; true when something changed.
  bool updatePermissionFlags(bool accessibility, bool microphone);
  // Why the session gives no keyboard or text insertion, in the user's words; empty when it does.
  std::string accessibilityRefusalReason() const;
  // The providers' answers now, for diagnostics and the recording gate.
  bool isProcessTrusted() const;
  audio::MicrophoneAuthorization microphoneAuthorization() const;
  void checkMicrophonePermission(bool prompt);
  void startMicrophonePermissionPolling();
  void stopMicrophonePermissionPolling();
  bool isMicPermissionPolling() const { return micPermissionTimer_.has_value(); }
  // False when no program could show the page (the failure is logged).
  bool openSystemSettingsURL(const std::string& url, std::string_view eventCode);
  // Once onboarding is complete: a lost permission cancels the recording (and stops the key
  // listener), a regained one restarts what it allows.
  void checkPermissionRevocation();
  // checkPermissionRevocation every 3 s from now on.
  void startPermissionRevocationPolling();

 private:
  runtime::RunLoop& main_;
  foundation::UserDefaults& defaults_;
  static constexpr std::string_view kPermissionLogCategory = "permission";
  foundation::EventLog log_;
  std::shared_ptr<AccessibilityTrust> accessibilityTrust_;
  std::shared_ptr<MicrophonePermissionProviding> microphonePermissionProvider_;
  std::shared_ptr<SystemSettingsOpening> systemSettings_;
  PermissionsNeighbours& neighbours_;
  std::weak_ptr<Permissions> self_;
  std::optional<runtime::Timer> permissionRevocationTimer_;
  std::optional<runtime::Timer> micPermissionTimer_;
};

}  // namespace tavrin::app
