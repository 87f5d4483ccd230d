#include "cleanup/AppCategory.h"

namespace tavrin::cleanup {

std::string_view promptLabel(AppCategory category) {
  switch (category) {
    case AppCategory::canvas:
      return "design";
    case AppCategory::email:
      return "email";
    case AppCategory::chatPersonal:
      return "message";
    case AppCategory::chatWork:
      return "chat";
    case AppCategory::code:
      return "code";
    case AppCategory::terminal:
      return "terminal";
    case AppCategory::notes:
      return "notes";
    case AppCategory::docs:
      return "document";
    case AppCategory::browser:
      return "browser";
    case AppCategory::other:
      return "general";
  }
  return "general";
}

}  // namespace tavrin::cleanup
