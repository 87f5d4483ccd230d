#pragma once
// The design system's own icons, and what an icon-only control can show: one of them or a
// symbol by name (both drawn from our icon set, IconLibrary). Plain values; any thread.

#include <array>
#include <string>
#include <string_view>
#include <variant>

namespace tavrin::ui::design {

enum class AppIcon {
  dashboard,
  dictionary,
  snippets,
  assistant,
  developer,
  settings,
  copy,
  delete_,  // "delete"
  tick,
  ask,
  screenContext,
  draft,
  dictate,
};

inline constexpr std::array kAppIcons = {
    AppIcon::dashboard,     AppIcon::dictionary, AppIcon::snippets, AppIcon::assistant, AppIcon::developer,
    AppIcon::settings,      AppIcon::copy,       AppIcon::delete_,  AppIcon::tick,      AppIcon::ask,
    AppIcon::screenContext, AppIcon::draft,      AppIcon::dictate,
};

// The name of the icon's artwork in IconLibrary ("dashboard", ..., "delete", ...).
std::string_view assetName(AppIcon icon);

// An icon of ours, or a symbol by its name ("xmark", "pencil", ...).
using IconSource = std::variant<AppIcon, std::string>;
std::string_view iconName(const IconSource& source);

}  // namespace tavrin::ui::design
