#include "platform/x11/X11PillPanel.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace tavrin::platform {

namespace {
xcb_atom_t internPanelAtom(xcb_connection_t* connection, const std::string& name) {
  auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

xcb_window_t rootOfPanel(xcb_connection_t* connection, xcb_window_t window) {
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
  if (!geometry) return XCB_WINDOW_NONE;
  const xcb_window_t root = geometry->root;
  std::free(geometry);
  return root;
}
}  // namespace

void setPanelInputShape(xcb_connection_t* connection, std::uint32_t window,
                        const std::vector<PanelShapeRect>& rects, bool bounding) {
  if (!connection || !window) return;
  std::vector<xcb_rectangle_t> shapes;
  shapes.reserve(rects.size());
  for (const auto& rect : rects) shapes.push_back({rect.x, rect.y, rect.width, rect.height});
  const auto count = static_cast<std::uint32_t>(shapes.size());
  xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window,
                       0, 0, count, shapes.data());
  if (bounding)
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                         window, 0, 0, count, shapes.data());
  xcb_flush(connection);
}

bool hasCompositingManager(xcb_connection_t* connection, int screenNumber) {
  if (!connection) return false;
  const xcb_atom_t selection = internPanelAtom(connection, "_NET_WM_CM_S" + std::to_string(screenNumber));
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
  if (!reply) return false;
  const bool owned = reply->owner != XCB_WINDOW_NONE;
  std::free(reply);
  return owned;
}

void requestPanelActivation(xcb_connection_t* connection, std::uint32_t window, std::uint32_t timestamp) {
  if (!connection || !window) return;
  const xcb_window_t root = rootOfPanel(connection, window);
  const xcb_atom_t active = internPanelAtom(connection, "_NET_ACTIVE_WINDOW");
  if (root == XCB_WINDOW_NONE || active == XCB_ATOM_NONE) return;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = active;
  message.data.data32[0] = 2;  // source indication: a pager, which window managers honour
  message.data.data32[1] = timestamp;
  message.data.data32[2] = XCB_WINDOW_NONE;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
}

}  // namespace tavrin::platform
