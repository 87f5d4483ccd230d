#pragma once
// Whether the hands-free shortcut follows the dictate and promotion bindings (`linked`) or is a
// binding the user recorded (`custom`). Stored as its text. Any thread.

#include "foundation/JsonEnum.h"

namespace tavrin::shortcuts {

enum class HandsFreeShortcutMode { linked, custom };

TAVRIN_JSON_ENUM(HandsFreeShortcutMode, linked, custom)

}  // namespace tavrin::shortcuts
