#include "speech/diarization/VectorRoutines.h"

#include <cblas.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace vocalframe::diarization {
namespace {

constexpr float kSmallestNorm = 1e-12f;

// BLAS counts in int: the vectors of these routines stay far below 2^31.
int blasCount(std::size_t count) {
  assert(count <= static_cast<std::size_t>(std::numeric_limits<int>::max()));
  return static_cast<int>(count);
}

}  // namespace

float dotProduct(std::span<const float> a, std::span<const float> b) {
  assert(a.size() == b.size());
  if (a.empty()) return 0.0f;
  return cblas_sdot(blasCount(a.size()), a.data(), 1, b.data(), 1);
}

std::vector<float> l2Normalize(std::span<const float> vector) {
  if (vector.empty()) return {};
  const float norm = std::sqrt(sumOfSquares(vector));
  // A NaN norm passes through the comparison, so NaN input stays NaN.
  const float scale = 1.0f / (norm <= kSmallestNorm ? kSmallestNorm : norm);
  std::vector<float> result(vector.size());
  std::transform(vector.begin(), vector.end(), result.begin(), [scale](float x) { return x * scale; });
  return result;
}

float logSumExp(std::span<const float> vector) {
  constexpr float infinity = std::numeric_limits<float>::infinity();
  if (vector.empty()) return -infinity;
  float largest = -infinity;
  for (float x : vector) {
    if (std::isnan(x)) return x;
    largest = std::max(largest, x);
  }
  // Subtracting an infinite maximum would give inf - inf = NaN.
  if (std::isinf(largest)) return largest;
  float sum = 0.0f;
  for (float x : vector) sum += std::exp(x - largest);
  return largest + std::log(sum);
}

std::vector<float> matrixVectorProduct(std::span<const float> matrix, std::size_t rows,
                                       std::span<const float> vector) {
  const std::size_t columns = vector.size();
  if (rows == 0 || matrix.size() != rows * columns) return {};
  std::vector<float> result(rows, 0.0f);
  if (columns == 0) return result;
  cblas_sgemv(CblasRowMajor, CblasNoTrans, blasCount(rows), blasCount(columns), 1.0f, matrix.data(),
              blasCount(columns), vector.data(), 1, 0.0f, result.data(), 1);
  return result;
}

std::vector<float> matrixVectorProduct(const std::vector<std::vector<float>>& matrix,
                                       std::span<const float> vector) {
  if (matrix.empty()) return {};
  const std::size_t columns = matrix.front().size();
  if (vector.size() != columns) return {};
  std::vector<float> packed;
  packed.reserve(matrix.size() * columns);
  for (const auto& row : matrix) {
    if (row.size() != columns) return {};
    packed.insert(packed.end(), row.begin(), row.end());
  }
  return matrixVectorProduct(packed, matrix.size(), vector);
}

}  // namespace vocalframe::diarization
