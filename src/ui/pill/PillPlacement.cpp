#include "ui/pill/PillPlacement.h"

#include <algorithm>

namespace tavrin::ui::pill {

namespace {
double clampAxis(double proposed, double minEdge, double maxEdge) {
  const double low = minEdge + kPanelEdgeInset;
  const double high = std::max(maxEdge - kPanelSize - kPanelEdgeInset, low);
  return std::min(std::max(proposed, low), high);
}

// Inside as the unflipped mouse test counts it: left and top edges in, right and bottom out.
bool holdsMouse(const PillRect& rect, PillPoint mouse) {
  return mouse.x >= rect.x && mouse.x < rect.maxX() && mouse.y > rect.y && mouse.y <= rect.maxY();
}
}  // namespace

PillPoint clampedOrigin(PillPoint proposed, const PillRect& visibleFrame) {
  return {clampAxis(proposed.x, visibleFrame.x, visibleFrame.maxX()),
          clampAxis(proposed.y, visibleFrame.y, visibleFrame.maxY())};
}

PillPoint panelOrigin(const PillScreen& screen) {
  const PillPoint proposed{screen.frame.x + screen.frame.width / 2 - kPanelSize / 2,
                           screen.visibleFrame.y + kPanelEdgeInset};
  return clampedOrigin(proposed, screen.visibleFrame);
}

std::optional<std::size_t> screenUnderMouse(const std::vector<PillScreen>& screens, PillPoint mouse,
                                            std::optional<std::size_t> mainScreen) {
  for (std::size_t i = 0; i < screens.size(); ++i)
    if (holdsMouse(screens[i].frame, mouse)) return i;
  if (mainScreen && *mainScreen < screens.size()) return mainScreen;
  if (!screens.empty()) return 0;
  return std::nullopt;
}

PillRect flipped(const PillRect& rect, double primaryHeight) {
  return {rect.x, primaryHeight - rect.y - rect.height, rect.width, rect.height};
}

}  // namespace tavrin::ui::pill
