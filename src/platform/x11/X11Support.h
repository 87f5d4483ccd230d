#pragma once
// Shared by the app's Xlib clients: opening a display connection that outlives its server
// without ending the process, and reading atom names and properties. Every Xlib connection the
// app opens is opened here, and Qt's is handed to keepDisplayLossFromEndingTheProcess: one
// opened any other way keeps Xlib's exit, which ends the app when the session ends.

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
