#pragma once
// The three global shortcut actions, in their fixed order, with their raw values. Any thread.

#include "foundation/JsonEnum.h"

namespace tavrin::shortcuts {

enum class HotkeyAction { dictate, command, handsFree };

TAVRIN_JSON_ENUM(HotkeyAction, dictate, command, handsFree)

}  // namespace tavrin::shortcuts
