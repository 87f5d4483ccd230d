#include "cleanup/AppCategory.h"

namespace tavrin::cleanup {

namespace {

struct CategoryNames {
  std::string_view raw;
  std::string_view label;
};

constexpr std::array<CategoryNames, 10> kNames{{{"canvas", "design"},
                                                {"email", "email"},
                                                {"chatPersonal", "message"},
                                                {"chatWork", "chat"},
                                                {"code", "code"},
                                                {"terminal", "terminal"},
                                                {"notes", "notes"},
                                                {"docs", "document"},
                                                {"browser", "browser"},
                                                {"other", "general"}}};

}  // namespace

std::string_view rawValue(AppCategory category) { return kNames[static_cast<size_t>(category)].raw; }

std::optional<AppCategory> appCategoryFromRawValue(std::string_view raw) {
  for (AppCategory category : kAllAppCategories) {
    if (rawValue(category) == raw) return category;
  }
  return std::nullopt;
}

std::string_view promptLabel(AppCategory category) { return kNames[static_cast<size_t>(category)].label; }

}  // namespace tavrin::cleanup
