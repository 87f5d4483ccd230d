#pragma once
// The desktop's wish for less motion as the pill reads it: the settings portal's, and where
// the portal says nothing (no portal, as on plain X11 desktops), GTK's own settings file:
// "gtk-enable-animations" in the [Settings] group of gtk-4.0/settings.ini, else of
// gtk-3.0/settings.ini, under the XDG config folder. The file is read when asked; changes
// are reported only by the portal. Any thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "ui/pill/ReduceMotionSetting.h"

namespace tavrin::ui::pill {

class DesktopReduceMotionSource final : public ReduceMotionSource {
 public:
  // `portal` may be none.
  DesktopReduceMotionSource(std::shared_ptr<ReduceMotionSource> portal, std::filesystem::path configHome);

  std::optional<bool> current() override;
  void watch(std::function<void(std::optional<bool>)> onChange) override;

  // Whether a GTK settings file's text asks to reduce motion; none when it does not say.
  static std::optional<bool> reduceMotionInGtkSettings(std::string_view text);

 private:
  std::optional<bool> fromGtkSettings() const;

  std::shared_ptr<ReduceMotionSource> portal_;
  std::filesystem::path configHome_;
};

}  // namespace tavrin::ui::pill
