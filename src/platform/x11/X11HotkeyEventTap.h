#pragma once
// The hotkey listener of an X11 session: XInput2 raw key events of every keyboard, read on a
// thread of its own with its own connection; passive key grabs for the key combinations that
// shortcuts swallow, at whose press the keyboard waits for the manager's answer: a press that
// starts nothing (the other side's twin of a side-specific shortcut) goes on to the focused
// window. While suspended the listener holds no grabs. Single-modifier and chord shortcuts are
// observed only (a passive grab on a modifier would take the whole keyboard while it is held).
// Our own synthetic XTest keys are recognised through the registry and pass unprocessed.
// Wayland sessions are refused.

#include <memory>

#include "platform/keys/SyntheticKeyRegistry.h"
#include "shortcuts/HotkeyEventTap.h"

namespace tavrin::shortcuts {

// Starts a listener and waits until its thread has connected (or failed); any thread.
TapCreation makeX11HotkeyEventTap(TapCallback callback, std::shared_ptr<SyntheticKeyRegistry> syntheticKeys,
                                  HotkeyLogWriter log);

// The factory the application gives the hotkey manager.
// `log` receives the grabs another application refused.
HotkeyEventTapFactory x11HotkeyEventTapFactory(std::shared_ptr<SyntheticKeyRegistry> syntheticKeys,
                                               HotkeyLogWriter log);

}  // namespace tavrin::shortcuts
