#include "platform/x11/X11InputSession.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace tavrin::platform {

std::string waylandSessionRefusal() {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (session != nullptr && std::string_view{session} == "wayland")
    return "Global shortcuts need an X11 session; Wayland sessions cannot observe keys of other "
           "applications.";
  return {};
}

std::string x11DisplayRefusal() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0')
    return "Tavrin needs an X11 session (DISPLAY is not set). Run it from a desktop session.";
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reached = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  if (!reached)
    return "Tavrin needs an X11 session, and the display " + std::string(display) + " does not answer.";
  return {};
}

std::string xinputRefusal(xcb_connection_t* connection) {
  const auto* input = xcb_get_extension_data(connection, &xcb_input_id);
  if (input == nullptr || input->present == 0) return "The X server has no XInput extension.";
  std::unique_ptr<xcb_input_xi_query_version_reply_t, decltype(&std::free)> version(
      xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr),
      &std::free);
  if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 2))
    return "The X server does not offer XInput 2.2.";
  return {};
}

bool hasXTest(xcb_connection_t* connection) {
  constexpr const char* kName = "XTEST";
  std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
      xcb_query_extension_reply(
          connection, xcb_query_extension(connection, static_cast<uint16_t>(std::strlen(kName)), kName),
          nullptr),
      &std::free);
  return reply && reply->present != 0;
}

}  // namespace tavrin::platform
