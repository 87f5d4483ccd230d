#pragma once
// A byte count as files are shown to the user: decimal multiples ("999 bytes", "12 KB",
// "524.3 MB", "3.02 GB"). Pure; any thread.

#include <cstdint>
#include <string>

namespace tavrin::foundation {

std::string fileByteCountText(std::int64_t bytes);

}  // namespace tavrin::foundation
