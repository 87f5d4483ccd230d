#pragma once
// Reading the synthesizer's data files: whole files, and headerless little-endian
// 32-bit floats. Throws std::filesystem::filesystem_error with the system's reason
// when a file cannot be read. Any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vocalframe::synthesis {

std::string readFileBytes(const std::filesystem::path& file);
// The first `count` floats of `bytes`, which must hold at least 4 × count bytes.
std::vector<float> floatsFromBytes(const std::string& bytes, std::size_t count);
// The values laid end to end as little-endian 32-bit floats.
std::string bytesFromFloats(const std::vector<float>& values);

}  // namespace vocalframe::synthesis
