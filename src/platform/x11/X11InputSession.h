#pragma once
// Whether this desktop session lets us observe the keys of other applications: an X11
// session (Wayland sessions cannot), a reachable display, and a server that offers XInput 2.2
// (only clients announcing 2.1 or later get raw key events during another client's grab).
// The hotkey listener and the accessibility query judge a session by these same rules, and
// the app checks for a display with them before anything of it starts.

#include <string>

struct xcb_connection_t;

namespace tavrin::platform {

// Why a Wayland session refuses us, or empty in any other session.
std::string waylandSessionRefusal();

// Why no X11 display can be reached (DISPLAY unset, or its server does not answer), or empty.
std::string x11DisplayRefusal();

// Why `connection` (open, without error) does not offer what the listener needs, or empty.
std::string xinputRefusal(xcb_connection_t* connection);

// Whether the server offers the XTEST extension (synthetic key presses for pasting).
bool hasXTest(xcb_connection_t* connection);

}  // namespace tavrin::platform
