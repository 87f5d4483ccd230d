#pragma once
// Where the pill panel goes: bottom centre of a screen's visible area, 4 points above its
// bottom and kept 4 points inside every edge, and which screen lies under the mouse. The
// arithmetic works in global coordinates with the origin at the bottom left and y up; the
// panel converts the result once to the window system's top-left coordinates. Pure.

#include <optional>
#include <vector>

namespace tavrin::ui::pill {

inline constexpr double kPanelSize = 494;
inline constexpr double kPanelEdgeInset = 4;

struct PillPoint {
  double x = 0;
  double y = 0;
  bool operator==(const PillPoint&) const = default;
};

struct PillRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool operator==(const PillRect&) const = default;
};

struct PillScreen {
  PillRect frame;
  PillRect visibleFrame;
  bool operator==(const PillScreen&) const = default;
};

PillPoint clampedOrigin(PillPoint proposed, const PillRect& visibleFrame);
// The panel's bottom-left origin on `screen`.
PillPoint panelOrigin(const PillScreen& screen);
// The index of the first screen whose frame holds the mouse, else the main screen, else the
// first screen; none without screens.
std::optional<std::size_t> screenUnderMouse(const std::vector<PillScreen>& screens, PillPoint mouse,
                                            std::optional<std::size_t> mainScreen);

// A rectangle between the bottom-left, y-up form and the top-left, y-down form of a desktop
// whose primary screen is `primaryHeight` high; the conversion is its own inverse.
PillRect flipped(const PillRect& rect, double primaryHeight);

}  // namespace tavrin::ui::pill
