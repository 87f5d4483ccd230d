#pragma once
// The desktop's wish for less motion from the settings portal: GNOME's interface setting
// "enable-animations" (namespace "org.gnome.desktop.interface"); false reduces motion. No
// portal, no key or a value that is not a boolean says nothing. `current` blocks at most
// kPortalReadTimeout; changes are reported on the bus thread.

#include <memory>

#include "platform/dbus/DBusConnection.h"
#include "ui/pill/ReduceMotionSetting.h"

namespace tavrin::platform::dbus {

class PortalReduceMotionSource final : public ui::pill::ReduceMotionSource {
 public:
  explicit PortalReduceMotionSource(std::shared_ptr<DBusConnection> sessionBus);

  std::optional<bool> current() override;
  void watch(std::function<void(std::optional<bool>)> onChange) override;

  // Whether `value` of "enable-animations" asks to reduce motion.
  static std::optional<bool> reduceMotion(const DBusValue& value);

 private:
  std::shared_ptr<DBusConnection> bus_;
  DBusConnection::Subscription changes_;
};

}  // namespace tavrin::platform::dbus
