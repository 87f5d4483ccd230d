#pragma once
// The bytes of a 16-bit PCM mono WAVE file made from float samples, normalised
// so the loudest finite sample reaches full scale; a sample that is not finite is
// written as silence. Stateless; any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace vocalframe::foundation::AudioWAV {

std::vector<uint8_t> data(std::span<const float> samples, double sampleRate);

}  // namespace vocalframe::foundation::AudioWAV
