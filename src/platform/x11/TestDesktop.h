#pragma once
// For desktop tests: the whole X screen written as a binary PPM file, and a key held down
// the way a user holds one. Test thread.

#include <string>

namespace tavrin::platform {

// False when the display or its image cannot be read, or the file cannot be written.
bool saveScreenshot(const std::string& path);
// Presses or releases the key with this keysym name ("Shift_L") through XTest.
bool setKeyDown(const std::string& keysymName, bool down);
// Whether the key with this keysym name is down now.
bool isKeyDown(const std::string& keysymName);

}  // namespace tavrin::platform
