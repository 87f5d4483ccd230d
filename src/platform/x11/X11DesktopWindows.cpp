#include "platform/x11/X11DesktopWindows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "platform/x11/X11Support.h"

namespace tavrin::platform {

namespace {

std::optional<unsigned long> firstItem(Display* display, Window window, const char* property) {
  auto items = cardinalProperty(display, window, XInternAtom(display, property, False));
  if (!items || items->empty()) return std::nullopt;
  return items->front();
}

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text && !text->empty()) return text;
  return std::nullopt;
}

}  // namespace

std::unique_ptr<X11DesktopWindows> X11DesktopWindows::open(const std::string& displayName) {
  Display* display = openDisplay(displayName);
  if (!display) return nullptr;
  return std::unique_ptr<X11DesktopWindows>(new X11DesktopWindows(display));
}

X11DesktopWindows::~X11DesktopWindows() { XCloseDisplay(display_); }

std::optional<insertion::ActiveWindow> X11DesktopWindows::activeWindow() {
  Window root = DefaultRootWindow(display_);
  std::optional<unsigned long> active = firstItem(display_, root, "_NET_ACTIVE_WINDOW");
  if (!active || *active == None) return std::nullopt;
  Window window = *active;
  insertion::ActiveWindow result;
  result.windowID = static_cast<int64_t>(window);
  result.pid = static_cast<int32_t>(firstItem(display_, window, "_NET_WM_PID").value_or(0));
  XClassHint hint{};
  if (XGetClassHint(display_, window, &hint)) {
    if (hint.res_class) result.appName = nonEmpty(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  std::optional<std::string> desktopId =
      nonEmpty(textProperty(display_, window, XInternAtom(display_, "_KDE_NET_WM_DESKTOP_FILE", False)));
  if (!desktopId)
    desktopId = nonEmpty(textProperty(display_, window, XInternAtom(display_, "_GTK_APPLICATION_ID", False)));
  result.appIdentity = desktopId ? desktopId : result.appName;
  result.title = nonEmpty(textProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False)));
  if (!result.title)
    result.title = nonEmpty(textProperty(display_, window, XInternAtom(display_, "WM_NAME", False)));
  return result;
}

std::shared_ptr<const insertion::ApplicationIcon> X11DesktopWindows::windowIcon(int64_t windowID) {
  if (windowID == 0) return nullptr;
  const auto window = static_cast<Window>(windowID);
  const auto icons = cardinalProperty(display_, window, XInternAtom(display_, "_NET_WM_ICON", False));
  if (!icons) return nullptr;
  auto icon = insertion::ApplicationIcon::fromIconList(*icons);
  if (!icon) return nullptr;
  return std::make_shared<const insertion::ApplicationIcon>(std::move(*icon));
}

void X11DesktopWindows::requestActivation(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager-like tool, which window managers honour
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XSync(display_, False);
}

bool X11DesktopWindows::activate(int32_t pid) {
  Window root = DefaultRootWindow(display_);
  auto clients = cardinalProperty(display_, root, XInternAtom(display_, "_NET_CLIENT_LIST", False));
  if (!clients) return false;
  for (unsigned long client : *clients) {
    if (firstItem(display_, client, "_NET_WM_PID") != static_cast<unsigned long>(pid)) continue;
    requestActivation(client);
    return true;
  }
  return false;
}

bool X11DesktopWindows::activateWindow(int64_t windowID) {
  if (windowID <= 0) return false;
  Window root = DefaultRootWindow(display_);
  auto clients = cardinalProperty(display_, root, XInternAtom(display_, "_NET_CLIENT_LIST", False));
  if (!clients ||
      std::find(clients->begin(), clients->end(), static_cast<unsigned long>(windowID)) == clients->end())
    return false;
  requestActivation(static_cast<unsigned long>(windowID));
  return true;
}

bool X11DesktopWindows::isWindowActive(int64_t windowID) {
  const auto active = firstItem(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW");
  return windowID > 0 && active == static_cast<unsigned long>(windowID);
}

}  // namespace tavrin::platform
