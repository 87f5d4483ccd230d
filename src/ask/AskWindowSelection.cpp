#include "ask/AskWindowSelection.h"

#include <algorithm>

#include "foundation/UnicodeText.h"

namespace tavrin::ask {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return !part.empty() && text.find(part) != std::string_view::npos;
}

bool qualifies(const WindowDescription& window, std::int64_t processID) {
  if (window.ownerPID != processID || window.layer != 0) return false;
  if (window.alpha && !(*window.alpha > 0)) return false;
  return window.bounds && window.bounds->width >= kMinimumWindowSide &&
         window.bounds->height >= kMinimumWindowSide;
}

}  // namespace

int titleMatchScore(const WindowDescription& window, std::optional<std::string_view> windowTitle) {
  if (!windowTitle) return 0;
  const std::string_view title = foundation::trimmed(*windowTitle);
  if (title.empty() || !window.name) return 0;
  if (*window.name == title) return 2;
  return contains(*window.name, title) || contains(title, *window.name) ? 1 : 0;
}

std::optional<std::size_t> selectWindow(const std::vector<WindowDescription>& windows, std::int64_t processID,
                                        std::optional<std::string_view> windowTitle) {
  std::optional<std::size_t> best;
  int bestScore = -1;
  for (std::size_t order = 0; order < windows.size(); ++order) {
    if (!qualifies(windows[order], processID)) continue;
    const int score = titleMatchScore(windows[order], windowTitle);
    // Strictly better only: among equal scores the frontmost stays.
    if (score > bestScore) {
      best = order;
      bestScore = score;
    }
  }
  return best;
}

std::optional<std::uint32_t> displayContaining(const ScreenRect& rect,
                                               const std::vector<DisplayDescription>& displays) {
  if (displays.empty()) return std::nullopt;
  const double centreX = rect.x + rect.width / 2;
  const double centreY = rect.y + rect.height / 2;
  for (const auto& display : displays) {
    const auto& b = display.bounds;
    if (centreX >= b.x && centreX < b.x + b.width && centreY >= b.y && centreY < b.y + b.height)
      return display.id;
  }
  std::uint32_t best = displays.front().id;
  double bestArea = 0;
  for (const auto& display : displays) {
    const auto& b = display.bounds;
    const double width = std::min(rect.x + rect.width, b.x + b.width) - std::max(rect.x, b.x);
    const double height = std::min(rect.y + rect.height, b.y + b.height) - std::max(rect.y, b.y);
    const double area = width > 0 && height > 0 ? width * height : 0;
    if (area > bestArea) {
      best = display.id;
      bestArea = area;
    }
  }
  return best;
}

}  // namespace tavrin::ask
