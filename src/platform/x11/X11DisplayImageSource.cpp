#include "platform/x11/X11DisplayImageSource.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "platform/x11/XcbReply.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tavrin::platform {
namespace {

using insertion::DisplayCaptureFailure;
using Stage = DisplayCaptureFailure::Stage;

struct Connection {
  xcb_connection_t* handle = nullptr;
  ~Connection() {
    if (handle) xcb_disconnect(handle);
  }
};

struct Rectangle {
  int x = 0, y = 0, width = 0, height = 0;
};

DisplayCaptureFailure failure(Stage stage, int code, std::string reason) {
  return DisplayCaptureFailure{stage, code, std::move(reason)};
}

// The monitor whose outputs include `displayID`, else the primary one, else the first; the
// whole root when the server lists no monitors.
std::optional<Rectangle> chosenMonitor(xcb_connection_t* connection, const xcb_screen_t& screen,
                                       std::optional<std::uint32_t> displayID) {
  Reply<xcb_randr_get_monitors_reply_t> monitors(
      xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, screen.root, 1), nullptr));
  if (!monitors || xcb_randr_get_monitors_monitors_length(monitors.get()) == 0)
    return Rectangle{0, 0, screen.width_in_pixels, screen.height_in_pixels};
  std::optional<Rectangle> primary, first, named;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t& info = *it.data;
    const Rectangle rect{info.x, info.y, info.width, info.height};
    if (!first) first = rect;
    if (info.primary && !primary) primary = rect;
    const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(it.data);
    const int count = xcb_randr_monitor_info_outputs_length(it.data);
    if (displayID && !named && std::find(outputs, outputs + count, *displayID) != outputs + count)
      named = rect;
  }
  return named ? named : primary ? primary : first;
}

// The root window's pixel layout, when it is the common 32-bit little-endian xRGB one.
bool hasPlainPixelLayout(const xcb_setup_t& setup, const xcb_screen_t& screen) {
  if (setup.image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  bool thirtyTwoBits = false;
  for (auto it = xcb_setup_pixmap_formats_iterator(&setup); it.rem; xcb_format_next(&it))
    if (it.data->depth == screen.root_depth) thirtyTwoBits = it.data->bits_per_pixel == 32;
  if (!thirtyTwoBits) return false;
  for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem; xcb_depth_next(&depths))
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
      if (visuals.data->visual_id == screen.root_visual)
        return visuals.data->red_mask == 0xFF0000 && visuals.data->green_mask == 0xFF00 &&
               visuals.data->blue_mask == 0xFF;
  return false;
}

}  // namespace

insertion::DisplayCaptureResult X11DisplayImageSource::captureDisplay(std::optional<std::uint32_t> displayID,
                                                                      int maxDimension) {
  Connection connection;
  int screenNumber = 0;
  connection.handle = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), &screenNumber);
  if (const int error = xcb_connection_has_error(connection.handle))
    return failure(Stage::listing, error, "xcb_connect");
  const xcb_setup_t* setup = xcb_get_setup(connection.handle);
  auto screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return failure(Stage::notFound, 0, "no screen");
  const xcb_screen_t& screen = *screens.data;

  const std::optional<Rectangle> monitor = chosenMonitor(connection.handle, screen, displayID);
  if (!monitor || monitor->width < 1 || monitor->height < 1) return failure(Stage::notFound, 0, "no monitor");
  if (!hasPlainPixelLayout(*setup, screen)) return failure(Stage::capture, 0, "unsupported pixel format");

  xcb_generic_error_t* error = nullptr;
  Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      connection.handle,
      xcb_get_image(connection.handle, XCB_IMAGE_FORMAT_Z_PIXMAP, screen.root,
                    static_cast<int16_t>(monitor->x), static_cast<int16_t>(monitor->y),
                    static_cast<uint16_t>(monitor->width), static_cast<uint16_t>(monitor->height), ~0u),
      &error));
  if (!reply) {
    const int code = error ? error->error_code : 0;
    std::free(error);
    return failure(Stage::capture, code, "xcb_get_image");
  }
  const std::size_t count = static_cast<std::size_t>(monitor->width) * monitor->height;
  if (static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < count * 4)
    return failure(Stage::capture, 0, "short image");
  // Fitted while it is read: a 4K display is never copied at its full size.
  return insertion::fittedPicture({xcb_get_image_data(reply.get()), monitor->width, monitor->height,
                                   static_cast<std::size_t>(monitor->width) * 4, true},
                                  maxDimension);
}

}  // namespace tavrin::platform
