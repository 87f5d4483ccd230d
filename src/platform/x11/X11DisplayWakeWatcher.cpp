#include "platform/x11/X11DisplayWakeWatcher.h"

#include <xcb/screensaver.h>

#include <cstdlib>
#include <optional>

#include "platform/x11/X11EventWatch.h"

namespace tavrin::platform {

namespace {

// The first event code of the extension, or none when the server lacks it.
std::optional<std::uint8_t> selectScreenSaverNotify(xcb_connection_t& connection) {
  const auto* extension = xcb_get_extension_data(&connection, &xcb_screensaver_id);
  if (!extension || !extension->present) return std::nullopt;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(&connection)).data;
  if (!screen) return std::nullopt;
  const auto cookie =
      xcb_screensaver_select_input_checked(&connection, screen->root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
  if (xcb_generic_error_t* error = xcb_request_check(&connection, cookie)) {
    std::free(error);
    return std::nullopt;
  }
  return extension->first_event;
}

}  // namespace

runtime::Subscription observeX11DisplayWake(const std::string& displayName, std::function<void()> onWake) {
  return watchX11Events(
      displayName, selectScreenSaverNotify,
      [onWake = std::move(onWake)](const xcb_generic_event_t& event, std::uint8_t firstEvent) {
        const bool notify = (event.response_type & 0x7F) == firstEvent + XCB_SCREENSAVER_NOTIFY;
        if (notify &&
            reinterpret_cast<const xcb_screensaver_notify_event_t&>(event).state == XCB_SCREENSAVER_STATE_OFF)
          onWake();
      });
}

}  // namespace tavrin::platform
