#pragma once
// What the permissions ask of the concerns around them: the key listener (whether it runs or
// could start, and starting or stopping it), the screen-context status refreshed with the
// flags, the app's error message, the readiness state, and the capture a revoked permission
// cancels. The app state implements it (AppStatePermissionsNeighbours); tests may script it.
// Main executor only.

#include <optional>
#include <string>

namespace tavrin::app {

class PermissionsNeighbours {
 public:
  virtual ~PermissionsNeighbours() = default;
  // The key listener runs.
  virtual bool isKeyListenerActive() const = 0;
  // The key listener's probe: a listener could start now.
  virtual bool canStartKeyListener() const = 0;
  virtual void startKeyListener() = 0;
  // X11 input access was lost: the listener stops and counts as inactive.
  virtual void stopKeyListener() = 0;
  virtual void refreshScreenContextAccessStatus() = 0;
  virtual void setErrorMessage(std::optional<std::string> message) = 0;
  virtual void refreshReadinessState() = 0;
  // A recording in progress ends without a transcription.
  virtual void cancelCaptureForRevokedPermission(bool accessibilityLost, bool microphoneLost) = 0;
};

class AppState;

// The app state's own concerns, read and told through the app state.
class AppStatePermissionsNeighbours final : public PermissionsNeighbours {
 public:
  explicit AppStatePermissionsNeighbours(AppState& state) : state_(state) {}
  bool isKeyListenerActive() const override;
  bool canStartKeyListener() const override;
  void startKeyListener() override;
  void stopKeyListener() override;
  void refreshScreenContextAccessStatus() override;
  void setErrorMessage(std::optional<std::string> message) override;
  void refreshReadinessState() override;
  void cancelCaptureForRevokedPermission(bool accessibilityLost, bool microphoneLost) override;

 private:
  AppState& state_;
};

}  // namespace tavrin::app
