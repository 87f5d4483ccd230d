#pragma once
// The desktop's light or dark preference from the settings portal on the session bus
// (namespace "org.freedesktop.appearance", key "color-scheme"): read with ReadOne, or Read
// on older portals, and followed through SettingChanged signals from the portal itself.
// `current` blocks at most kReadTimeout; changes are reported on the bus thread.

#include <chrono>
#include <memory>

#include "platform/dbus/DBusConnection.h"
#include "platform/dbus/PortalSetting.h"
#include "ui/design/ColorSchemeSource.h"

namespace tavrin::platform::dbus {

class PortalColorSchemeSource final : public ui::design::ColorSchemeSource {
 public:
  static constexpr const char* kName = kSettingsPortalName;
  static constexpr std::chrono::milliseconds kReadTimeout = kPortalReadTimeout;

  explicit PortalColorSchemeSource(std::shared_ptr<DBusConnection> sessionBus);

  std::optional<ui::design::ColorScheme> current() override;
  void watch(std::function<void(std::optional<ui::design::ColorScheme>)> onChange) override;

  // 0, 1 and 2 as the portal numbers them; anything else says nothing.
  static std::optional<ui::design::ColorScheme> colorScheme(const DBusValue& value);

 private:
  std::shared_ptr<DBusConnection> bus_;
  DBusConnection::Subscription changes_;
};

}  // namespace tavrin::platform::dbus
