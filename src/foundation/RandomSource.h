#pragma once
// Where random bytes come from: the system's cryptographically secure source in
// production (access keys, PKCE verifiers, identifiers), a seeded deterministic
// source in tests, so every identifier a test sees is known in advance.
// SystemRandomSource is safe from any thread; a SeededRandomSource is not.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavrin::foundation {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(std::span<std::uint8_t> bytes) = 0;

  std::vector<std::uint8_t> bytes(std::size_t count);
};

class SystemRandomSource final : public RandomSource {
 public:
  // Aborts the process if the system cannot supply secure random bytes: a weaker
  // substitute would silently make keys guessable.
  void fill(std::span<std::uint8_t> bytes) override;

  // One shared instance for production wiring.
  static SystemRandomSource& shared();
};

// A repeatable stream of bytes from a 64-bit seed (SplitMix64). Not secure.
class SeededRandomSource final : public RandomSource {
 public:
  explicit SeededRandomSource(std::uint64_t seed = 0) : state_(seed) {}
  void fill(std::span<std::uint8_t> bytes) override;

 private:
  std::uint64_t next();
  std::uint64_t state_;
};

}  // namespace tavrin::foundation
