#pragma once
// Our layout-independent key codes and modifier flag bits, as bindings store them and key
// events carry them. The X11 listener and the settings' key filter convert to these
// (platform/keys/X11KeyCodes.h). Constants only; any thread.

#include <cstdint>

namespace tavrin::shortcuts {

using KeyCode = std::int64_t;
using ModifierFlags = std::uint64_t;

namespace modifierFlags {
inline constexpr ModifierFlags capsLock = 0x10000;
inline constexpr ModifierFlags shift = 0x20000;
inline constexpr ModifierFlags control = 0x40000;
inline constexpr ModifierFlags option = 0x80000;
inline constexpr ModifierFlags command = 0x100000;
inline constexpr ModifierFlags function = 0x800000;
// The five flags every shortcut rule looks at.
inline constexpr ModifierFlags mask = 0x9E0000;
}  // namespace modifierFlags

namespace keyCodes {
inline constexpr KeyCode returnKey = 36;
inline constexpr KeyCode tab = 48;
inline constexpr KeyCode space = 49;
inline constexpr KeyCode escape = 53;
inline constexpr KeyCode rightCommand = 54;
inline constexpr KeyCode leftCommand = 55;
inline constexpr KeyCode leftShift = 56;
inline constexpr KeyCode capsLock = 57;
inline constexpr KeyCode leftOption = 58;
inline constexpr KeyCode leftControl = 59;
inline constexpr KeyCode rightShift = 60;
inline constexpr KeyCode rightOption = 61;
inline constexpr KeyCode rightControl = 62;
inline constexpr KeyCode function = 63;
inline constexpr KeyCode keypadEnter = 76;
inline constexpr KeyCode downArrow = 125;
inline constexpr KeyCode upArrow = 126;
inline constexpr KeyCode power = 127;
}  // namespace keyCodes

}  // namespace tavrin::shortcuts
