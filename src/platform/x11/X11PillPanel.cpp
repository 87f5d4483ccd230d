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

namespace {
void setPanelShape(xcb_connection_t* connection, std::uint32_t window, xcb_shape_kind_t kind,
                   const std::vector<PanelShapeRect>& rects) {
  std::vector<xcb_rectangle_t> shapes;
  shapes.reserve(rects.size());
  for (const auto& rect : rects) shapes.push_back({rect.x, rect.y, rect.width, rect.height});
  xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                       static_cast<std::uint32_t>(shapes.size()), shapes.data());
  xcb_flush(connection);
}
}  // namespace

void setPanelInputShape(xcb_connection_t* connection, std::uint32_t window,
                        const std::vector<PanelShapeRect>& rects) {
  if (!connection || !window) return;
  setPanelShape(connection, window, XCB_SHAPE_SK_INPUT, rects);
}

void setPanelBoundingShape(xcb_connection_t* connection, std::uint32_t window,
                           const std::optional<std::vector<PanelShapeRect>>& rects) {
  if (!connection || !window) return;
  if (rects) {
    setPanelShape(connection, window, XCB_SHAPE_SK_BOUNDING, *rects);
    return;
  }
  xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_PIXMAP_NONE);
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

std::uint32_t activeWindowBeside(xcb_connection_t* connection, std::uint32_t window) {
  if (!connection || !window) return 0;
  const xcb_window_t root = rootOfPanel(connection, window);
  const xcb_atom_t active = internPanelAtom(connection, "_NET_ACTIVE_WINDOW");
  if (root == XCB_WINDOW_NONE || active == XCB_ATOM_NONE) return 0;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, active, XCB_ATOM_WINDOW, 0, 1), nullptr);
  std::uint32_t found = 0;
  if (reply && xcb_get_property_value_length(reply) >= 4)
    found = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  std::free(reply);
  return found;
}

}  // namespace tavrin::platform
