#pragma once
// One setting of the desktop's settings portal on the session bus: read with ReadOne, or
// Read on older portals, and followed through the portal's own SettingChanged signals.
// Reads block at most kPortalReadTimeout; changes arrive on the bus thread.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/dbus/DBusConnection.h"

namespace tavrin::platform::dbus {

inline constexpr const char* kSettingsPortalName = "org.freedesktop.portal.Desktop";
inline constexpr std::chrono::milliseconds kPortalReadTimeout{1000};

// None without a portal, or with one that does not know the setting.
std::optional<DBusValue> readPortalSetting(DBusConnection& bus, const std::string& nameSpace,
                                           const std::string& key);
DBusConnection::Subscription watchPortalSetting(DBusConnection& bus, const std::string& nameSpace,
                                                const std::string& key,
                                                std::function<void(const DBusValue&)> onChange);

}  // namespace tavrin::platform::dbus
