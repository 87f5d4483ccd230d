#include "platform/dbus/PortalColorSchemeSource.h"

#include "platform/dbus/PortalSetting.h"

namespace tavrin::platform::dbus {
namespace {

using ui::design::ColorScheme;

constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";

}  // namespace

PortalColorSchemeSource::PortalColorSchemeSource(std::shared_ptr<DBusConnection> sessionBus)
    : bus_(std::move(sessionBus)) {}

std::optional<ColorScheme> PortalColorSchemeSource::colorScheme(const DBusValue& value) {
  const auto* number = std::get_if<std::uint32_t>(&value);
  if (!number || *number > 2) return std::nullopt;
  return static_cast<ColorScheme>(*number);
}

std::optional<ColorScheme> PortalColorSchemeSource::current() {
  // No portal, or one that does not know the key: the desktop does not say.
  const auto value = readPortalSetting(*bus_, kAppearanceNamespace, kColorSchemeKey);
  return value ? colorScheme(*value) : std::nullopt;
}

void PortalColorSchemeSource::watch(std::function<void(std::optional<ColorScheme>)> onChange) {
  changes_ = watchPortalSetting(
      *bus_, kAppearanceNamespace, kColorSchemeKey,
      [onChange = std::move(onChange)](const DBusValue& value) { onChange(colorScheme(value)); });
}

}  // namespace tavrin::platform::dbus
