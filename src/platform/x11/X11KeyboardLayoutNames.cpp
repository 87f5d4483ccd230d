#include "platform/x11/X11KeyboardLayoutNames.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/keys/X11KeyCodes.h"
#include "platform/x11/X11Support.h"

namespace tavrin::platform {
namespace {

// Dead keys type nothing themselves; their keycaps show the accent they add.
std::optional<std::string> deadKeyLabel(KeySym keysym) {
  switch (keysym) {
    case XK_dead_grave:
      return "`";
    case XK_dead_acute:
      return "\u00B4";
    case XK_dead_circumflex:
      return "^";
    case XK_dead_tilde:
      return "~";
    case XK_dead_diaeresis:
      return "\u00A8";
    case XK_dead_cedilla:
      return "\u00B8";
    case XK_dead_abovering:
      return "\u00B0";
    default:
      return std::nullopt;
  }
}

// The keycap text of a keysym: its upper-case character when it types a visible one. Keysyms
// of the function, keypad and modifier block (0xFE00 to 0xFFFF) keep the keys' own names.
std::optional<std::string> keycapText(KeySym keysym) {
  if (auto dead = deadKeyLabel(keysym)) return dead;
  if (keysym == NoSymbol || (keysym >= 0xFE00 && keysym <= 0xFFFF)) return std::nullopt;
  char utf8[8] = {};
  // Some keysyms have an upper case the library returns as a bare code point that is no
  // keysym (ß), which then types nothing: such a keycap keeps the character itself.
  int written = xkb_keysym_to_utf8(xkb_keysym_to_upper(static_cast<xkb_keysym_t>(keysym)), utf8, sizeof utf8);
  if (written <= 1) written = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), utf8, sizeof utf8);
  if (written <= 1) return std::nullopt;  // the count includes the terminating NUL
  const auto first = static_cast<unsigned char>(utf8[0]);
  if (written == 2 && (first <= 0x20 || first == 0x7F)) return std::nullopt;
  return std::string(utf8);
}

}  // namespace

X11KeyboardLayoutNames::X11KeyboardLayoutNames(const std::string& displayName)
    : display_(openDisplay(displayName)) {
  int opcode = 0;
  int event = 0;
  int error = 0;
  int major = XkbMajorVersion;
  int minor = XkbMinorVersion;
  if (display_ && !XkbQueryExtension(display_, &opcode, &event, &error, &major, &minor)) {
    XCloseDisplay(display_);
    display_ = nullptr;
  }
}

X11KeyboardLayoutNames::~X11KeyboardLayoutNames() {
  if (display_) XCloseDisplay(display_);
}

unsigned long X11KeyboardLayoutNames::firstLevelKeysym(unsigned int x11KeyCode) const {
  std::lock_guard lock(mutex_);
  if (!display_) return NoSymbol;
  XkbStateRec state{};
  if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return NoSymbol;
  XkbDescPtr keyboard = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!keyboard) return NoSymbol;
  KeySym keysym = NoSymbol;
  if (x11KeyCode >= keyboard->min_key_code && x11KeyCode <= keyboard->max_key_code) {
    const int groups = XkbKeyNumGroups(keyboard, x11KeyCode);
    // A key with fewer groups than the active one wraps around, as the server does by default.
    if (groups > 0) keysym = XkbKeySymEntry(keyboard, x11KeyCode, 0, state.group % groups);
  }
  XkbFreeKeyboard(keyboard, 0, True);
  return keysym;
}

std::optional<std::string> X11KeyboardLayoutNames::keyLabel(shortcuts::KeyCode keyCode) const {
  const auto x11KeyCode = shortcuts::x11KeyCodeFor(keyCode);
  if (!x11KeyCode) return std::nullopt;
  return keycapText(firstLevelKeysym(*x11KeyCode));
}

bool X11KeyboardLayoutNames::isAltGr(shortcuts::KeyCode keyCode) const {
  const auto x11KeyCode = shortcuts::x11KeyCodeFor(keyCode);
  if (!x11KeyCode) return false;
  const KeySym keysym = firstLevelKeysym(*x11KeyCode);
  return keysym == XK_ISO_Level3_Shift || keysym == XK_Mode_switch;
}

}  // namespace tavrin::platform
