#include "foundation/RandomSource.h"

#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace tavrin::foundation {

std::vector<std::uint8_t> RandomSource::bytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  fill(out);
  return out;
}

void SystemRandomSource::fill(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t chunk = bytes.size() < static_cast<std::size_t>(INT_MAX) ? bytes.size() : INT_MAX;
    if (RAND_bytes(bytes.data(), static_cast<int>(chunk)) != 1) {
      std::fputs("tavrin: the system's secure random source failed\n", stderr);
      std::abort();
    }
    bytes = bytes.subspan(chunk);
  }
}

SystemRandomSource& SystemRandomSource::shared() {
  static SystemRandomSource source;
  return source;
}

std::uint64_t SeededRandomSource::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

void SeededRandomSource::fill(std::span<std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    std::uint64_t word = next();
    for (std::size_t k = i; k < i + 8 && k < bytes.size(); ++k, word >>= 8) {
      bytes[k] = static_cast<std::uint8_t>(word & 0xFF);
    }
  }
}

}  // namespace tavrin::foundation
