#include "platform/x11/X11KeyboardLayoutWatcher.h"

#include <cstdlib>
#include <optional>

#include "platform/x11/X11EventWatch.h"
#include "platform/x11/XcbReply.h"
#include "platform/x11/XcbXkb.h"

namespace tavrin::platform {
namespace {

constexpr std::uint16_t kLayoutEvents =
    XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
constexpr std::uint16_t kAllMapParts = 0xFF;

// The first event code of the keyboard extension, its events asked for; none without it.
std::optional<std::uint8_t> selectLayoutEvents(xcb_connection_t& connection) {
  const auto* extension = xcb_get_extension_data(&connection, &xcb_xkb_id);
  if (!extension || !extension->present) return std::nullopt;
  const Reply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
      &connection, xcb_xkb_use_extension(&connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
      nullptr));
  if (!use || !use->supported) return std::nullopt;
  const auto cookie = xcb_xkb_select_events_checked(&connection, XCB_XKB_ID_USE_CORE_KBD, kLayoutEvents, 0,
                                                    kLayoutEvents, kAllMapParts, kAllMapParts, nullptr);
  if (xcb_generic_error_t* error = xcb_request_check(&connection, cookie)) {
    std::free(error);
    return std::nullopt;
  }
  return extension->first_event;
}

// A new keymap, or another group in effect: keys may type other characters now.
bool changesLayout(const xcb_generic_event_t& event, std::uint8_t firstEvent) {
  if ((event.response_type & 0x7F) != firstEvent) return false;
  // Every keyboard event names its kind in the byte after the event code.
  const auto kind = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t&>(event).xkbType;
  if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY) return true;
  return kind == XCB_XKB_STATE_NOTIFY &&
         (reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event).changed &
          XCB_XKB_STATE_PART_GROUP_STATE) != 0;
}

}  // namespace

runtime::Subscription observeX11KeyboardLayoutChanges(const std::string& displayName,
                                                      std::function<void()> onChange) {
  return watchX11Events(
      displayName, selectLayoutEvents,
      [onChange = std::move(onChange)](const xcb_generic_event_t& event, std::uint8_t firstEvent) {
        if (changesLayout(event, firstEvent)) onChange();
      });
}

}  // namespace tavrin::platform
