#pragma once
// What the app state asks of the desktop and of the windows the app shell owns, each a
// small interface: the pill window, the set-up and dashboard windows, the application's
// activation, its window list, the permission queries and the login item. The app shell
// implements them; DesktopFakes.h holds in-memory fakes for tests. Main executor only,
// except where a member says otherwise.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/state/AppStateEnums.h"
#include "app/state/ThemePreference.h"
#include "audio/AudioInputDeviceManaging.h"
#include "runtime/Subscription.h"

namespace tavrin::app {

// The floating pill panel, created by the bootstrap.
class PillWindow {
 public:
  virtual ~PillWindow() = default;
  virtual void orderFront() = 0;
  // Forgets the screen it was placed on, then leaves the screen.
  virtual void orderOut() = 0;
  virtual bool isKeyWindow() const = 0;
  // Takes the keyboard for a card that answers keys (an error card, an answer): the panel is
  // raised and asked to become the active window. Whether it did shows in isKeyWindow later.
  virtual void activateForReview() = 0;
  // Pins the panel to the screen under the mouse (none when there is no screen).
  virtual void pinToScreenUnderMouse() = 0;
  // Moves the panel to the bottom centre of its pinned screen, else of the screen under the
  // mouse, kept inside the visible area; without any screen it stays where it is.
  virtual void positionOnScreen() = 0;
};

// The first-run and set-up windows: onboarding (600 x 560), the quick start (560 x 560) and
// the access set-up of a user who finished onboarding (560 x 500).
enum class SetupWindowKind { onboarding, quickStart, accessSetup };

// One set-up window on screen, held by the app state while it is the current one.
class SetupWindow {
 public:
  virtual ~SetupWindow() = default;
  virtual SetupWindowKind kind() const = 0;
  virtual bool isVisible() const = 0;
  // In front of every other window, the application active.
  virtual void orderFront() = 0;
  // Closes it as the user would: the will-close action given at presentation follows.
  virtual void close() = 0;
};

// The set-up and dashboard windows, when they exist.
class AppWindows {
 public:
  virtual ~AppWindows() = default;
  virtual bool hasSetupWindow() const = 0;
  // Shows a new set-up window of `kind`, centred and in front; `onWillClose` runs (on the
  // main executor) each time it is about to close.
  virtual std::shared_ptr<SetupWindow> presentSetupWindow(SetupWindowKind kind,
                                                          std::function<void()> onWillClose) = 0;
  // Applies the appearance to the set-up and dashboard windows that exist; none follows the
  // desktop.
  virtual void applyAppearance(std::optional<ThemePreference> explicitAppearance) = 0;
  virtual void openDashboard() = 0;
  // The dashboard's settings page scrolled to `focus`, in front and active. Without a
  // settings page of its own a desktop opens the dashboard.
  virtual void openSettings(AISettingsFocusTarget focus) {
    (void)focus;
    openDashboard();
  }
  // The floating pill panel, made once by the bootstrap and placed at the bottom centre of
  // the screen; none while the app has no pill panel. `onReviewInteractionRequested` runs when
  // the panel asks to take the keyboard.
  virtual std::shared_ptr<PillWindow> makePillWindow(std::function<void()> onReviewInteractionRequested) = 0;
  // Shows the file in the desktop's file manager.
  virtual void revealFile(const std::filesystem::path& file) = 0;
};

// One window of the application, as its window list describes it.
struct WindowListing {
  std::string className;
  std::optional<std::string> contentControllerClassName{};
  std::optional<std::string> contentViewClassName{};
  bool isVisible = false;
};

// The application itself: whether it is the active one, bringing it forward, its windows.
class ApplicationActivity {
 public:
  virtual ~ApplicationActivity() = default;
  virtual bool isActive() const = 0;
  virtual void activate() = 0;
  // In the application's order.
  virtual std::vector<WindowListing> windows() const = 0;
  // Arranges for a new copy to start once this process has ended, then asks the app to quit
  // through its usual termination. Throws std::runtime_error (a description) when the new
  // copy cannot be arranged; nothing quits then.
  virtual void relaunch() = 0;
  // Posted on the default notification centre by the app shell.
  static constexpr const char* kDidBecomeActive = "TavrinApplication.didBecomeActive";
  static constexpr const char* kDidResignActive = "TavrinApplication.didResignActive";
};

// Whether the desktop lets us read and drive other applications' controls.
class AccessibilityTrust {
 public:
  virtual ~AccessibilityTrust() = default;
  virtual bool isProcessTrusted() const = 0;
  // What keeps the session from giving it, in the user's words; empty when trusted.
  virtual std::string refusalReason() const { return {}; }
};

class MicrophonePermissionProviding {
 public:
  virtual ~MicrophonePermissionProviding() = default;
  virtual audio::MicrophoneAuthorization authorizationStatus() const = 0;
};

// The sound server decides: we may record while it accepts our connection.
class DeviceManagerMicrophonePermission final : public MicrophonePermissionProviding {
 public:
  explicit DeviceManagerMicrophonePermission(audio::AudioInputDeviceManaging& devices) : devices_(devices) {}
  audio::MicrophoneAuthorization authorizationStatus() const override {
    return devices_.microphoneAuthorization();
  }

 private:
  audio::AudioInputDeviceManaging& devices_;
};

class ScreenCapturePermissionProviding {
 public:
  virtual ~ScreenCapturePermissionProviding() = default;
  // Whether a screen capture is allowed now; asks nobody.
  virtual bool preflight() const = 0;
};

// The desktop's settings pages, named by the URLs the permission flows know. Only the sound
// settings exist for us (for the microphone); accessibility and screen recording have no
// page to open on this desktop.
class SystemSettingsOpening {
 public:
  virtual ~SystemSettingsOpening() = default;
  // False when there is no such page or it could not be started; never waits for it.
  virtual bool openURL(const std::string& url) = 0;
};

class LoginItemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opening the app when the user logs in.
class LoginItem {
 public:
  enum class Status { notRegistered, enabled, requiresApproval, notFound };
  virtual ~LoginItem() = default;
  virtual Status status() const = 0;
  // Throw LoginItemError.
  virtual void registerItem() = 0;
  virtual void unregisterItem() = 0;
  virtual void openSystemSettingsLoginItems() = 0;
};

// The moments after which the key listener may be found disabled and the audio input stale:
// the system going to sleep and waking, the displays waking, the session unlocking. Handlers
// run on any thread and must only hand the news on; each stops when its subscription drops.
class SystemPowerEvents {
 public:
  virtual ~SystemPowerEvents() = default;
  // The system waits (briefly) for sleep until `handled` has been called.
  virtual runtime::Subscription observeWillSleep(
      std::function<void(std::function<void()> handled)> handler) = 0;
  virtual runtime::Subscription observeDidWake(std::function<void()> handler) = 0;
  virtual runtime::Subscription observeScreensDidWake(std::function<void()> handler) = 0;
  virtual runtime::Subscription observeScreenUnlocked(std::function<void()> handler) = 0;
};

}  // namespace tavrin::app
