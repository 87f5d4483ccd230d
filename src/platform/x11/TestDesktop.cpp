#include "platform/x11/TestDesktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fstream>

namespace tavrin::platform {

bool saveScreenshot(const std::string& path) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) {
    XCloseDisplay(display);
    return false;
  }
  std::ofstream file(path, std::ios::binary);
  file << "P6\n" << image->width << " " << image->height << "\n255\n";
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      const char rgb[3] = {static_cast<char>((pixel >> 16) & 0xff), static_cast<char>((pixel >> 8) & 0xff),
                           static_cast<char>(pixel & 0xff)};
      file.write(rgb, 3);
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  return static_cast<bool>(file);
}

bool setKeyDown(const std::string& keysymName, bool down) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysymName.c_str()));
  bool sent = code != 0 && XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

bool isKeyDown(const std::string& keysymName) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysymName.c_str()));
  char keys[32];
  XQueryKeymap(display, keys);
  XCloseDisplay(display);
  return code != 0 && (keys[code / 8] & (1 << (code % 8)));
}

}  // namespace tavrin::platform
