#pragma once
// The desktop's power moments on Linux: sleep and wake from logind's PrepareForSleep, with a
// "delay" inhibitor held so the system waits until the will-sleep handling has run; the
// session unlocking from the screen saver's ActiveChanged(false) (freedesktop or GNOME); the
// displays waking from a source the caller gives (the X server's screen saver). Signals are
// taken only from the current owner of the service's name.

#include <functional>
#include <memory>

#include "app/desktop/DesktopSeams.h"
#include "platform/dbus/DBusConnection.h"

namespace tavrin::platform::dbus {

class LinuxSystemPowerEvents final : public app::SystemPowerEvents {
 public:
  using DisplayWakeSource = std::function<runtime::Subscription(std::function<void()>)>;
  static constexpr const char* kLogindName = "org.freedesktop.login1";

  // A missing bus or display source leaves its moments unreported.
  LinuxSystemPowerEvents(std::shared_ptr<DBusConnection> systemBus,
                         std::shared_ptr<DBusConnection> sessionBus, DisplayWakeSource displayWake);
  ~LinuxSystemPowerEvents() override;

  runtime::Subscription observeWillSleep(std::function<void(std::function<void()> handled)> handler) override;
  runtime::Subscription observeDidWake(std::function<void()> handler) override;
  runtime::Subscription observeScreensDidWake(std::function<void()> handler) override;
  runtime::Subscription observeScreenUnlocked(std::function<void()> handler) override;

 private:
  struct SleepDelay;
  runtime::Subscription observePrepareForSleep(std::function<void(bool goingToSleep)> handler);
  std::shared_ptr<DBusConnection> systemBus_;
  std::shared_ptr<DBusConnection> sessionBus_;
  DisplayWakeSource displayWake_;
  std::shared_ptr<SleepDelay> sleepDelay_;
};

}  // namespace tavrin::platform::dbus
