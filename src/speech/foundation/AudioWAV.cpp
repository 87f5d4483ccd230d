#include "speech/foundation/AudioWAV.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace vocalframe::foundation::AudioWAV {
namespace {

void put(std::vector<uint8_t>& bytes, std::string_view text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

void put(std::vector<uint8_t>& bytes, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A sample that is not finite is written as silence: as full scale it would be a click
// at the loudest the file can hold.
int16_t toPcm16(float x) {
  if (!std::isfinite(x)) return 0;
  if (x < 1.0f) return static_cast<int16_t>(std::max(x, -1.0f) * 32767.0f);
  return 32767;
}

}  // namespace

std::vector<uint8_t> data(std::span<const float> samples, double sampleRate) {
  float peak = 0.0f;
  for (float s : samples) {
    if (std::isfinite(s)) peak = std::max(peak, std::abs(s));
  }
  const auto rate = static_cast<uint32_t>(sampleRate);
  const auto byteRate = static_cast<uint32_t>(sampleRate + sampleRate);
  const auto dataBytes = static_cast<uint32_t>(2 * samples.size());

  std::vector<uint8_t> bytes;
  bytes.reserve(44 + dataBytes);
  put(bytes, "RIFF");
  put(bytes, 36u + dataBytes, 4);
  put(bytes, "WAVE");
  put(bytes, "fmt ");
  put(bytes, 16, 4);
  put(bytes, 1, 2);
  put(bytes, 1, 2);
  put(bytes, rate, 4);
  put(bytes, byteRate, 4);
  put(bytes, 2, 2);
  put(bytes, 16, 2);
  put(bytes, "data");
  put(bytes, dataBytes, 4);
  for (float s : samples) {
    const float x = peak > 0.0f ? s / peak : s;
    put(bytes, static_cast<uint16_t>(toPcm16(x)), 2);
  }
  return bytes;
}

}  // namespace vocalframe::foundation::AudioWAV
