#pragma once
// Reports the displays waking from power saving: the X server's screen saver turning off
// (MIT-SCREEN-SAVER notify). A connection and a thread of its own; reports run on that thread
// and must only hand the news on.

#include <functional>
#include <string>

#include "runtime/Subscription.h"

namespace tavrin::platform {

// `displayName` empty: $DISPLAY. An inactive subscription when there is no display or the
// server lacks the extension.
runtime::Subscription observeX11DisplayWake(const std::string& displayName, std::function<void()> onWake);

}  // namespace tavrin::platform
