#pragma once
// The appearance the user chose for the app's windows: follow the desktop, or always light
// or dark. Stored as its raw value ("system", "light", "dark"; foundation::wireValue).
// Plain value; any thread.

#include "foundation/JsonEnum.h"

namespace tavrin::app {

enum class ThemePreference { system, light, dark };
TAVRIN_JSON_ENUM(ThemePreference, system, light, dark)

}  // namespace tavrin::app
