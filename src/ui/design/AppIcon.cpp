#include "ui/design/AppIcon.h"

namespace tavrin::ui::design {

std::string_view assetName(AppIcon icon) {
  switch (icon) {
    case AppIcon::dashboard:
      return "dashboard";
    case AppIcon::dictionary:
      return "dictionary";
    case AppIcon::snippets:
      return "snippets";
    case AppIcon::assistant:
      return "assistant";
    case AppIcon::developer:
      return "developer";
    case AppIcon::settings:
      return "settings";
    case AppIcon::copy:
      return "copy";
    case AppIcon::delete_:
      return "delete";
    case AppIcon::tick:
      return "tick";
    case AppIcon::ask:
      return "ask";
    case AppIcon::screenContext:
      return "screenContext";
    case AppIcon::draft:
      return "draft";
    case AppIcon::dictate:
      return "dictate";
  }
  return {};
}

std::string_view iconName(const IconSource& source) {
  if (const auto* icon = std::get_if<AppIcon>(&source)) return assetName(*icon);
  return std::get<std::string>(source);
}

}  // namespace tavrin::ui::design
