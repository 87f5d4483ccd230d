#include "speech/asr_decoder/Qwen3RoPE.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vocalframe::asr_decoder {

namespace {
constexpr int kHalf = Qwen3RoPE::headDim / 2;
constexpr float kBase = 1000000.0f;
}  // namespace

Qwen3RoPE::Qwen3RoPE() : invFreq_(kHalf), cosTable_(maxPosition * headDim), sinTable_(maxPosition * headDim) {
  for (int i = 0; i < kHalf; ++i) {
    const float exponent = static_cast<float>(2 * i) * 0.0078125f;
    invFreq_[static_cast<std::size_t>(i)] = 1.0f / std::pow(kBase, exponent);
  }
  for (int p = 0; p < maxPosition; ++p) computePosition(p, &cosTable_[p * headDim], &sinTable_[p * headDim]);
}

void Qwen3RoPE::computePosition(int position, float* cosRow, float* sinRow) const {
  for (int j = 0; j < kHalf; ++j) {
    const float angle = invFreq_[static_cast<std::size_t>(j)] * static_cast<float>(position);
    cosRow[j] = cosRow[j + kHalf] = std::cos(angle);
    sinRow[j] = sinRow[j + kHalf] = std::sin(angle);
  }
}

std::pair<std::vector<float>, std::vector<float>> Qwen3RoPE::cosSinRange(int start, int count) const {
  const auto values = static_cast<std::size_t>(count) * headDim;
  if (start + count <= maxPosition) {
    const auto from = static_cast<std::ptrdiff_t>(start) * headDim;
    return {{cosTable_.begin() + from, cosTable_.begin() + from + static_cast<std::ptrdiff_t>(values)},
            {sinTable_.begin() + from, sinTable_.begin() + from + static_cast<std::ptrdiff_t>(values)}};
  }
  std::pair<std::vector<float>, std::vector<float>> rows{std::vector<float>(values),
                                                         std::vector<float>(values)};
  for (int i = 0; i < count; ++i)
    computePosition(start + i, &rows.first[i * headDim], &rows.second[i * headDim]);
  return rows;
}

void Qwen3RoPE::fill(int position, std::span<float> cosDestination, std::span<float> sinDestination) const {
  assert(cosDestination.size() >= headDim && sinDestination.size() >= headDim);
  if (position < maxPosition) {
    std::copy_n(&cosTable_[position * headDim], headDim, cosDestination.begin());
    std::copy_n(&sinTable_[position * headDim], headDim, sinDestination.begin());
  } else {
    computePosition(position, cosDestination.data(), sinDestination.data());
  }
}

std::pair<std::vector<float>, std::vector<float>> Qwen3RoPE::cosSin(int position) const {
  std::pair<std::vector<float>, std::vector<float>> row{std::vector<float>(headDim),
                                                        std::vector<float>(headDim)};
  fill(position, row.first, row.second);
  return row;
}

}  // namespace vocalframe::asr_decoder
