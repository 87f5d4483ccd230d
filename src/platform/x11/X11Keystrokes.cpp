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
  // Release what the user still holds, send the chord, press the held keys again.
  std::vector<insertion::SyntheticKeyEvent> events;
  std::vector<KeyCode> held = heldModifiers(display_);
  for (KeyCode code : held) events.push_back({code, false});
  for (KeyCode code : chord) events.push_back({code, true});
  for (auto code = chord.rbegin(); code != chord.rend(); ++code) events.push_back({*code, false});
  for (KeyCode code : held) events.push_back({code, true});
  if (registry_) registry_->willSendSyntheticKeys(events);
  for (const auto& event : events) {
    XTestFakeKeyEvent(display_, event.x11KeyCode, event.pressed ? True : False, CurrentTime);
  }
  XSync(display_, False);
  return true;
}

}  // namespace tavrin::platform
