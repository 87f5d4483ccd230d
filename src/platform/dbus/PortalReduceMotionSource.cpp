#include "platform/dbus/PortalReduceMotionSource.h"

#include "platform/dbus/PortalSetting.h"

namespace tavrin::platform::dbus {
namespace {
constexpr const char* kAnimationsNamespace = "org.gnome.desktop.interface";
constexpr const char* kAnimationsKey = "enable-animations";
}  // namespace

PortalReduceMotionSource::PortalReduceMotionSource(std::shared_ptr<DBusConnection> sessionBus)
    : bus_(std::move(sessionBus)) {}

std::optional<bool> PortalReduceMotionSource::reduceMotion(const DBusValue& value) {
  const auto* enabled = std::get_if<bool>(&value);
  if (!enabled) return std::nullopt;
  return !*enabled;
}

std::optional<bool> PortalReduceMotionSource::current() {
  const auto value = readPortalSetting(*bus_, kAnimationsNamespace, kAnimationsKey);
  return value ? reduceMotion(*value) : std::nullopt;
}

void PortalReduceMotionSource::watch(std::function<void(std::optional<bool>)> onChange) {
  changes_ = watchPortalSetting(
      *bus_, kAnimationsNamespace, kAnimationsKey,
      [onChange = std::move(onChange)](const DBusValue& value) { onChange(reduceMotion(value)); });
}

}  // namespace tavrin::platform::dbus
