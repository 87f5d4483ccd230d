#include "platform/x11/X11WindowImageSource.h"

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "platform/x11/XcbReply.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tavrin::platform {
namespace {

using insertion::DisplayCaptureFailure;
using insertion::ScreenImage;
using Stage = DisplayCaptureFailure::Stage;

// A connection with its screen and the atoms the window list reads.
class Session {
 public:
  explicit Session(const std::string& displayName) {
    int screenNumber = 0;
    connection_ = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_)) return;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (screens.rem) screen_ = screens.data;
  }
  ~Session() { xcb_disconnect(connection_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return screen_ != nullptr; }
  xcb_connection_t* c() const { return connection_; }
  xcb_window_t root() const { return screen_->root; }
  const xcb_screen_t& screen() const { return *screen_; }

  xcb_atom_t atom(const char* name) const {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // The property's 32-bit items (at most `limit`), none when it is missing.
  std::optional<std::vector<std::uint32_t>> cardinals(xcb_window_t window, const char* name,
                                                      std::uint32_t limit = 1) const {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, limit), nullptr));
    if (!reply || reply->format != 32 || reply->value_len == 0) return std::nullopt;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(values, values + reply->value_len);
  }

  // The text property, at most 4 KiB of it: a title is outside input and stays small here.
  std::optional<std::string> text(xcb_window_t window, const char* name) const {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  }

  // The window's rectangle relative to the root.
  std::optional<ask::ScreenRect> bounds(xcb_window_t window) const {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!geometry) return std::nullopt;
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root(), 0, 0), nullptr));
    if (!origin) return std::nullopt;
    return ask::ScreenRect{double(origin->dst_x), double(origin->dst_y), double(geometry->width),
                           double(geometry->height)};
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  const xcb_screen_t* screen_ = nullptr;
};

bool hasAtom(const std::optional<std::vector<std::uint32_t>>& atoms, xcb_atom_t atom) {
  return atoms && std::find(atoms->begin(), atoms->end(), atom) != atoms->end();
}

// 32-bit little-endian pixels of a drawable's rectangle, made opaque and fitted.
std::optional<ScreenImage> pixels(const Session& session, xcb_drawable_t drawable, int x, int y, int width,
                                  int height, int maxDimension, int* errorCode = nullptr) {
  if (width < 1 || height < 1) return std::nullopt;
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      session.c(),
      xcb_get_image(session.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), ~0u),
      &error));
  if (!reply) {
    if (errorCode) *errorCode = error ? error->error_code : 0;
    std::free(error);
    return std::nullopt;
  }
  const std::size_t count = static_cast<std::size_t>(width) * height;
  if (reply->depth < 24 || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < count * 4)
    return std::nullopt;
  // Fitted while it is read: a 4K window is never copied at its full size.
  return insertion::fittedPicture(
      {xcb_get_image_data(reply.get()), width, height, static_cast<std::size_t>(width) * 4, true},
      maxDimension);
}

}  // namespace

std::optional<std::vector<ask::WindowDescription>> X11WindowImageSource::onScreenWindows() {
  Session session(displayName_);
  if (!session.ok()) return std::nullopt;
  const auto stacking = session.cardinals(session.root(), "_NET_CLIENT_LIST_STACKING", 4096);
  if (!stacking) return std::nullopt;
  const auto currentDesktop = session.cardinals(session.root(), "_NET_CURRENT_DESKTOP");
  const xcb_atom_t normal = session.atom("_NET_WM_WINDOW_TYPE_NORMAL");
  const xcb_atom_t dialog = session.atom("_NET_WM_WINDOW_TYPE_DIALOG");
  const xcb_atom_t hidden = session.atom("_NET_WM_STATE_HIDDEN");
  std::vector<ask::WindowDescription> windows;
  for (auto it = stacking->rbegin(); it != stacking->rend(); ++it) {
    const xcb_window_t window = *it;
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        session.c(), xcb_get_window_attributes(session.c(), window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    if (hasAtom(session.cardinals(window, "_NET_WM_STATE", 64), hidden)) continue;
    const auto desktop = session.cardinals(window, "_NET_WM_DESKTOP");
    if (desktop && currentDesktop && (*desktop)[0] != 0xFFFFFFFFu && (*desktop)[0] != (*currentDesktop)[0])
      continue;
    ask::WindowDescription description;
    if (const auto pid = session.cardinals(window, "_NET_WM_PID")) description.ownerPID = (*pid)[0];
    const auto types = session.cardinals(window, "_NET_WM_WINDOW_TYPE", 16);
    description.layer = !types || hasAtom(types, normal) || hasAtom(types, dialog) ? 0 : 1;
    if (const auto opacity = session.cardinals(window, "_NET_WM_WINDOW_OPACITY"))
      description.alpha = (*opacity)[0] / 4294967295.0;
    description.bounds = session.bounds(window);
    description.name = session.text(window, "_NET_WM_NAME");
    if (!description.name) description.name = session.text(window, "WM_NAME");
    description.number = window;
    windows.push_back(std::move(description));
  }
  return windows;
}

std::vector<ask::DisplayDescription> X11WindowImageSource::displays() {
  Session session(displayName_);
  std::vector<ask::DisplayDescription> result;
  if (!session.ok()) return result;
  Reply<xcb_randr_get_monitors_reply_t> monitors(xcb_randr_get_monitors_reply(
      session.c(), xcb_randr_get_monitors(session.c(), session.root(), 1), nullptr));
  if (!monitors) return result;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
       xcb_randr_monitor_info_next(&it)) {
    if (xcb_randr_monitor_info_outputs_length(it.data) < 1) continue;
    result.push_back(
        {xcb_randr_monitor_info_outputs(it.data)[0],
         {double(it.data->x), double(it.data->y), double(it.data->width), double(it.data->height)}});
  }
  return result;
}

std::optional<std::uint32_t> X11WindowImageSource::mainDisplay() {
  Session session(displayName_);
  if (!session.ok()) return std::nullopt;
  Reply<xcb_randr_get_monitors_reply_t> monitors(xcb_randr_get_monitors_reply(
      session.c(), xcb_randr_get_monitors(session.c(), session.root(), 1), nullptr));
  if (!monitors) return std::nullopt;
  std::optional<std::uint32_t> first;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
       xcb_randr_monitor_info_next(&it)) {
    if (xcb_randr_monitor_info_outputs_length(it.data) < 1) continue;
    const std::uint32_t output = xcb_randr_monitor_info_outputs(it.data)[0];
    if (it.data->primary) return output;
    if (!first) first = output;
  }
  return first;
}

insertion::DisplayCaptureResult X11WindowImageSource::captureWindow(std::int64_t windowID, int maxDimension) {
  Session session(displayName_);
  if (!session.ok()) return DisplayCaptureFailure{Stage::listing, 0, "xcb_connect"};
  const auto window = static_cast<xcb_window_t>(windowID);
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(session.c(), xcb_get_geometry(session.c(), window), nullptr));
  if (!geometry) return DisplayCaptureFailure{Stage::notFound, 0, "no window"};
  // A redirected window keeps its own pixels, covered or not, in its Composite pixmap.
  Reply<xcb_composite_query_version_reply_t> composite(xcb_composite_query_version_reply(
      session.c(), xcb_composite_query_version(session.c(), 0, 4), nullptr));
  const xcb_pixmap_t pixmap = xcb_generate_id(session.c());
  xcb_generic_error_t* named =
      composite ? xcb_request_check(session.c(),
                                    xcb_composite_name_window_pixmap_checked(session.c(), window, pixmap))
                : static_cast<xcb_generic_error_t*>(std::calloc(1, sizeof(xcb_generic_error_t)));
  int errorCode = 0;
  std::optional<ScreenImage> image;
  if (!named) {
    image = pixels(session, pixmap, 0, 0, geometry->width, geometry->height, maxDimension, &errorCode);
    xcb_free_pixmap(session.c(), pixmap);
  }
  std::free(named);
  if (!image)
    image = pixels(session, window, 0, 0, geometry->width, geometry->height, maxDimension, &errorCode);
  if (!image) return DisplayCaptureFailure{Stage::capture, errorCode, "xcb_get_image"};
  return std::move(*image);
}

std::optional<ScreenImage> X11WindowImageSource::captureScreenUnderWindow(std::int64_t windowID,
                                                                          int maxDimension) {
  Session session(displayName_);
  if (!session.ok()) return std::nullopt;
  const auto rect = session.bounds(static_cast<xcb_window_t>(windowID));
  if (!rect) return std::nullopt;
  const int x0 = std::max(0, int(rect->x));
  const int y0 = std::max(0, int(rect->y));
  const int x1 = std::min(int(session.screen().width_in_pixels), int(rect->x + rect->width));
  const int y1 = std::min(int(session.screen().height_in_pixels), int(rect->y + rect->height));
  return pixels(session, session.root(), x0, y0, x1 - x0, y1 - y0, maxDimension);
}

}  // namespace tavrin::platform
