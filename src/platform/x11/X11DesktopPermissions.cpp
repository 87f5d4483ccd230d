#include "platform/x11/X11DesktopPermissions.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "platform/x11/X11InputSession.h"

namespace tavrin::platform {
namespace {

struct Connection {
  Connection() { handle = xcb_connect(nullptr, &screen); }
  ~Connection() { xcb_disconnect(handle); }
  bool isOpen() const { return xcb_connection_has_error(handle) == 0; }
  xcb_window_t root() const {
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(handle));
    for (int i = 0; i < screen && roots.rem > 0; ++i) xcb_screen_next(&roots);
    return roots.rem > 0 ? roots.data->root : xcb_window_t{XCB_WINDOW_NONE};
  }
  xcb_connection_t* handle = nullptr;
  int screen = 0;
};

}  // namespace

bool X11AccessibilityTrust::isProcessTrusted() const { return refusalReason().empty(); }

std::string X11AccessibilityTrust::refusalReason() const {
  if (auto wayland = waylandSessionRefusal(); !wayland.empty()) return wayland;
  Connection connection;
  if (!connection.isOpen()) return "Shortcuts and text insertion need an X11 session; no X display answers.";
  if (auto xinput = xinputRefusal(connection.handle); !xinput.empty()) return xinput;
  if (!hasXTest(connection.handle))
    return "The X server has no XTest extension, so Tavrin cannot type the text it inserts.";
  return {};
}

bool X11ScreenCapturePermission::preflight() const {
  if (!waylandSessionRefusal().empty()) return false;
  Connection connection;
  if (!connection.isOpen()) return false;
  const xcb_window_t root = connection.root();
  if (root == XCB_WINDOW_NONE) return false;
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> pixel(
      xcb_get_image_reply(connection.handle,
                          xcb_get_image(connection.handle, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, 1, 1, ~0u),
                          nullptr),
      &std::free);
  return pixel != nullptr;
}

}  // namespace tavrin::platform
