#pragma once
// The end of the desktop session as its buses show it: the session bus, or the accessibility
// bus it names, going away (their daemons end with the session). The watch runs on the buses'
// own threads; main thread to start and cancel.

#include <functional>

#include "runtime/Subscription.h"

namespace tavrin::platform::dbus {

// Calls `ended` once, on a bus's thread, when the first of the two goes away. A bus that
// cannot be reached now is not watched; with neither, nothing is.
runtime::Subscription watchSessionBusesEnd(std::function<void()> ended);

}  // namespace tavrin::platform::dbus
