#include "platform/x11/X11Support.h"

#include <X11/Xatom.h>

#include <climits>
#include <mutex>

// Last: it defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace tavrin::platform {

namespace {

// A request naming a window that has gone away is normal here (a requestor that quit);
// Xlib's default handler would end the process.
int ignoreError(Display*, XErrorEvent*) { return 0; }

int connectionGoesDead(Display*) { return 0; }

// After a lost connection Xlib must still take requests, or the first one writes through a null
// pointer: a window event already queued on the main thread (a cursor to load) makes some before
// Qt hears of the loss. Xlib marks the connection dead and then no longer empties its request
// buffer; and where xcb holds the socket, as on Qt's connection, Xlib has no room at all until
// it takes the socket back, which a broken connection refuses. Without the mark, each flush
// meets the loss again (here, not an exit) and discards what was buffered; the room given is the
// least Xlib ever allocates for its buffer.
// Xlib also takes the display's user lock for the exit it expects and never gives it back: every
// other thread's next call (the render thread presenting a frame) would wait for it forever, and
// the main thread for that one. It is given back while the mark still turns away the requests
// that taking the display's lock may make.
void keepRunningWithoutTheDisplay(Display* display, void*) {
  auto& connection = *reinterpret_cast<_XDisplay*>(display);
  if (connection.bufmax == connection.buffer) connection.bufmax = connection.buffer + BUFSIZE;
  XUnlockDisplay(display);
  connection.flags = connection.flags & ~XlibDisplayIOError;
}

}  // namespace

void keepDisplayLossFromEndingTheProcess(Display* display) {
  XSetIOErrorHandler(connectionGoesDead);
  if (display) XSetIOErrorExitHandler(display, keepRunningWithoutTheDisplay, nullptr);
}

Display* openDisplay(const std::string& displayName) {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(ignoreError);
  });
  Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  keepDisplayLossFromEndingTheProcess(display);
  return display;
}

std::string atomName(Display* display, Atom atom) {
  if (atom == None) return {};
  char* name = XGetAtomName(display, atom);
  if (!name) return {};
  std::string result(name);
  XFree(name);
  return result;
}

std::optional<std::vector<unsigned long>> cardinalProperty(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, False, AnyPropertyType, &type, &format,
                         &count, &after, &raw) != Success ||
      !raw || format != 32) {
    if (raw) XFree(raw);
    return std::nullopt;
  }
  const auto* items = reinterpret_cast<const unsigned long*>(raw);
  std::vector<unsigned long> result(items, items + count);
  XFree(raw);
  return result;
}

std::optional<std::string> textProperty(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, False, AnyPropertyType, &type, &format,
                         &count, &after, &raw) != Success ||
      !raw || format != 8) {
    if (raw) XFree(raw);
    return std::nullopt;
  }
  std::string result(reinterpret_cast<const char*>(raw), count);
  XFree(raw);
  return result;
}

}  // namespace tavrin::platform
