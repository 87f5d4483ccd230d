#include "platform/x11/X11Support.h"

#include <X11/Xatom.h>

#include <climits>
#include <mutex>

namespace tavrin::platform {

namespace {

// A request naming a window that has gone away is normal here (a requestor that quit);
// Xlib's default handler would end the process.
int ignoreError(Display*, XErrorEvent*) { return 0; }

int connectionGoesDead(Display*) { return 0; }

void keepRunningWithoutTheDisplay(Display*, void*) {}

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
