#include "platform/dbus/PortalSetting.h"

namespace tavrin::platform::dbus {
namespace {
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInterface = "org.freedesktop.portal.Settings";
}  // namespace

std::optional<DBusValue> readPortalSetting(DBusConnection& bus, const std::string& nameSpace,
                                           const std::string& key) {
  try {
    try {
      return bus.callForValue(kSettingsPortalName, kPortalPath, kPortalInterface, "ReadOne", {nameSpace, key},
                              kPortalReadTimeout);
    } catch (const DBusError& error) {
      if (error.name() != "org.freedesktop.DBus.Error.UnknownMethod") throw;
      return bus.callForValue(kSettingsPortalName, kPortalPath, kPortalInterface, "Read", {nameSpace, key},
                              kPortalReadTimeout);
    }
  } catch (const DBusError&) {
    return std::nullopt;
  }
}

DBusConnection::Subscription watchPortalSetting(DBusConnection& bus, const std::string& nameSpace,
                                                const std::string& key,
                                                std::function<void(const DBusValue&)> onChange) {
  return bus.subscribeSignal(
      {kSettingsPortalName, kPortalPath, kPortalInterface, "SettingChanged"},
      [nameSpace, key, onChange = std::move(onChange)](const std::vector<DBusValue>& arguments) {
        if (arguments.size() < 3 || arguments[0] != DBusValue(nameSpace) || arguments[1] != DBusValue(key))
          return;
        onChange(arguments[2]);
      });
}

}  // namespace tavrin::platform::dbus
