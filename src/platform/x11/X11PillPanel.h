#pragma once
// What the floating pill's panel needs of the X server beyond its toolkit: an input region
// (X Shape) so clicks on its transparent parts reach the windows below, a bounding shape (the
// drawn outline) where no compositing manager draws transparency, an activation request
// the window manager honours as the user's own (source indication 2), and the active window
// (to hand the keyboard back to). Main thread.

#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace tavrin::platform {

struct PanelShapeRect {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// Takes pointer input only inside `rects` (window coordinates).
void setPanelInputShape(xcb_connection_t* connection, std::uint32_t window,
                        const std::vector<PanelShapeRect>& rects);
// Shows the window only inside `rects`; none shows the whole window again.
void setPanelBoundingShape(xcb_connection_t* connection, std::uint32_t window,
                           const std::optional<std::vector<PanelShapeRect>>& rects);
// Whether a compositing manager runs on the connection's default screen.
bool hasCompositingManager(xcb_connection_t* connection, int screenNumber);
// Asks the window manager to activate `window` as a pager or the user would.
void requestPanelActivation(xcb_connection_t* connection, std::uint32_t window, std::uint32_t timestamp);
// The window the window manager names active on `window`'s screen; 0 when none or unknown.
std::uint32_t activeWindowBeside(xcb_connection_t* connection, std::uint32_t window);

}  // namespace tavrin::platform
