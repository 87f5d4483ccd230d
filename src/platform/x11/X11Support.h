#pragma once
// Shared by the X11 clients of the insertion area: opening a display connection with an
// error handler that does not end the process, and reading atom names and properties.
// Each connection is used by one thread only.

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrin::platform {

// None when the display cannot be opened.
Display* openDisplay(const std::string& displayName);
std::string atomName(Display* display, Atom atom);
// A window property as raw items (longs for format 32); none when absent.
std::optional<std::vector<unsigned long>> cardinalProperty(Display* display, Window window, Atom property);
std::optional<std::string> textProperty(Display* display, Window window, Atom property);

}  // namespace tavrin::platform
