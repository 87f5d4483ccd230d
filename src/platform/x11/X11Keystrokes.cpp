#include "platform/x11/X11Keystrokes.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/x11/X11Support.h"

namespace tavrin::platform {

namespace {

// The modifier keys held right now.
std::vector<KeyCode> heldModifiers(Display* display) {
  char keys[32];
  XQueryKeymap(display, keys);
  std::vector<KeyCode> held;
  XModifierKeymap* map = XGetModifierMapping(display);
  for (int i = 0; i < 8 * map->max_keypermod; ++i) {
    KeyCode code = map->modifiermap[i];
    if (code != 0 && (keys[code / 8] & (1 << (code % 8)))) held.push_back(code);
  }
  XFreeModifiermap(map);
  return held;
}

}  // namespace

std::unique_ptr<X11Keystrokes> X11Keystrokes::open(const std::string& displayName,
                                                   insertion::SyntheticKeyRegistry* registry) {
  Display* display = openDisplay(displayName);
  if (!display) return nullptr;
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::unique_ptr<X11Keystrokes>(new X11Keystrokes(display, registry));
}

X11Keystrokes::~X11Keystrokes() { XCloseDisplay(display_); }

bool X11Keystrokes::postPaste(std::optional<insertion::AppCategory> appCategory) {
  return sendShortcut(appCategory == insertion::AppCategory::terminal, XK_v);
}

bool X11Keystrokes::postCopy(insertion::AppCategory appCategory) {
  return sendShortcut(appCategory == insertion::AppCategory::terminal, XK_c);
}

bool X11Keystrokes::sendShortcut(bool withShift, unsigned long letterKeysym) {
  std::vector<KeyCode> chord{XKeysymToKeycode(display_, XK_Control_L)};
  if (withShift) chord.push_back(XKeysymToKeycode(display_, XK_Shift_L));
  chord.push_back(XKeysymToKeycode(display_, letterKeysym));
  for (KeyCode code : chord) {
    if (code == 0) return false;
  }
  std::vector<KeyCode> held = heldModifiers(display_);
  if (registry_) {
    std::vector<uint32_t> codes(chord.begin(), chord.end());
    codes.insert(codes.end(), held.begin(), held.end());
    registry_->willSendSyntheticKeys(codes);
  }
  for (KeyCode code : held) XTestFakeKeyEvent(display_, code, False, CurrentTime);
  for (KeyCode code : chord) XTestFakeKeyEvent(display_, code, True, CurrentTime);
  for (auto code = chord.rbegin(); code != chord.rend(); ++code)
    XTestFakeKeyEvent(display_, *code, False, CurrentTime);
  for (KeyCode code : held) XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XSync(display_, False);
  return true;
}

}  // namespace tavrin::platform
