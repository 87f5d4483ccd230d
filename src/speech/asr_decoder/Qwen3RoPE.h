#pragma once
// Rotary position rows for the decoder-only recogniser's decoder, which takes the cosine
// and sine of every fed position as inputs: tables for the first 512 positions (the
// decoder's cache), any later row computed by the same formula. Rotate-half layout:
// values j and j + 64 of a row hold the function of the angle p × invFreq[j].
// Immutable after construction; any thread.

#include <span>
#include <utility>
#include <vector>

namespace vocalframe::asr_decoder {

class Qwen3RoPE {
 public:
  static constexpr int headDim = 128;
  static constexpr int maxPosition = 512;

  Qwen3RoPE();

  // Rows start … start + count − 1, one after another.
  std::pair<std::vector<float>, std::vector<float>> cosSinRange(int start, int count) const;
  // The rows of one position into buffers of at least 128 values.
  void fill(int position, std::span<float> cosDestination, std::span<float> sinDestination) const;
  std::pair<std::vector<float>, std::vector<float>> cosSin(int position) const;
  const std::vector<float>& invFreq() const { return invFreq_; }

 private:
  void computePosition(int position, float* cosRow, float* sinRow) const;

  std::vector<float> invFreq_;
  std::vector<float> cosTable_;
  std::vector<float> sinTable_;
};

}  // namespace vocalframe::asr_decoder
