#pragma once
// A connection of its own to the X server and a thread that hands each of its events to a
// handler: for watchers of news the server sends every client that asks (the screen saver, the
// keyboard layout). Handlers run on that thread and must only hand the news on. Included only
// by the X11 watchers. Any thread.

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runtime/Subscription.h"

namespace tavrin::platform {

// Connects to `displayName` ($DISPLAY when empty); `select` asks for the events there and returns
// the first event code of their extension, or none when the server lacks it; `onEvent` then gets
// each event with that code. An inactive subscription when there is no display or no extension;
// dropping the subscription stops and joins the thread.
runtime::Subscription watchX11Events(
    const std::string& displayName,
    const std::function<std::optional<std::uint8_t>(xcb_connection_t&)>& select,
    std::function<void(const xcb_generic_event_t&, std::uint8_t)> onEvent);

}  // namespace tavrin::platform
