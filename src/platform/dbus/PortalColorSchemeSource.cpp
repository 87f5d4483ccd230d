#include "platform/dbus/PortalColorSchemeSource.h"

namespace tavrin::platform::dbus {
namespace {

using ui::design::ColorScheme;

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

}  // namespace

PortalColorSchemeSource::PortalColorSchemeSource(std::shared_ptr<DBusConnection> sessionBus)
    : bus_(std::move(sessionBus)) {}

std::optional<ColorScheme> PortalColorSchemeSource::colorScheme(const DBusValue& value) {
  const auto* number = std::get_if<std::uint32_t>(&value);
  if (!number || *number > 2) return std::nullopt;
  return static_cast<ColorScheme>(*number);
}

std::optional<ColorScheme> PortalColorSchemeSource::current() {
  try {
    try {
      return colorScheme(
          bus_->callForValue(kName, kPath, kInterface, "ReadOne", {kNamespace, kKey}, kReadTimeout));
    } catch (const DBusError& error) {
      if (error.name() != "org.freedesktop.DBus.Error.UnknownMethod") throw;
      return colorScheme(
          bus_->callForValue(kName, kPath, kInterface, "Read", {kNamespace, kKey}, kReadTimeout));
    }
  } catch (const DBusError&) {
    // No portal, or one that does not know the key: the desktop does not say.
    return std::nullopt;
  }
}

void PortalColorSchemeSource::watch(std::function<void(std::optional<ColorScheme>)> onChange) {
  changes_ = bus_->subscribeSignal({kName, kPath, kInterface, "SettingChanged"},
                                   [onChange = std::move(onChange)](const std::vector<DBusValue>& arguments) {
                                     if (arguments.size() < 3 ||
                                         arguments[0] != DBusValue(std::string(kNamespace)) ||
                                         arguments[1] != DBusValue(std::string(kKey)))
                                       return;
                                     onChange(colorScheme(arguments[2]));
                                   });
}

}  // namespace tavrin::platform::dbus
