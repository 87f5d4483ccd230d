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
// Xlib ends the process (exit) from whichever thread meets a broken connection, in its default
// handler and in Qt's, under the main thread's feet. After this call the connection only goes
// dead and every call on it returns at once; the main thread, which learns of the same end
// through Qt, quits in order. The handler is the process's; the exit is the connection's own.
void keepDisplayLossFromEndingTheProcess(Display* display);
std::string atomName(Display* display, Atom atom);
// A window property as raw items (longs for format 32); none when absent.
std::optional<std::vector<unsigned long>> cardinalProperty(Display* display, Window window, Atom property);
std::optional<std::string> textProperty(Display* display, Window window, Atom property);

}  // namespace tavrin::platform
