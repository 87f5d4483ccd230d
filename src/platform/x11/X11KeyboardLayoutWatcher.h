#pragma once
// Reports the X keyboard's layout changing: another layout or keymap loaded (setxkbmap, the
// desktop's settings) or another group chosen (a layout switch key). A connection and a thread of
// its own; reports run on that thread and must only hand the news on.

#include <functional>
#include <string>

#include "runtime/Subscription.h"

namespace tavrin::platform {

// `displayName` empty: $DISPLAY. An inactive subscription when there is no display or the server
// lacks the keyboard extension.
runtime::Subscription observeX11KeyboardLayoutChanges(const std::string& displayName,
                                                      std::function<void()> onChange);

}  // namespace tavrin::platform
