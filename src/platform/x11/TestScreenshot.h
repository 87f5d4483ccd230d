#pragma once
// For desktop tests: the whole X screen written as a binary PPM file. Test thread.

#include <string>

namespace tavrin::platform {

// False when the display or its image cannot be read, or the file cannot be written.
bool saveScreenshot(const std::string& path);

}  // namespace tavrin::platform
