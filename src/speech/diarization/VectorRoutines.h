#pragma once
// Single-precision vector routines of the diarizers: L2 normalisation, a stable
// log-sum-exp and a matrix-vector product on OpenBLAS. Pure functions without
// state or logging; any thread.

#include <cstddef>
#include <span>
#include <vector>

namespace vocalframe::diarization {

// The vector scaled to unit length; the divisor is never below 1e-12, so a zero
// vector stays zeros. An empty vector gives an empty vector.
std::vector<float> l2Normalize(std::span<const float> vector);

// Single-precision dot product; the vectors must have equal lengths.
float dotProduct(std::span<const float> a, std::span<const float> b);
inline float sumOfSquares(std::span<const float> vector) { return dotProduct(vector, vector); }

// ln(sum(exp(x))) without overflow. Empty or all minus infinity give minus
// infinity; a plus infinity gives plus infinity.
float logSumExp(std::span<const float> vector);

// y = A x for A given as equal-length rows. When the vector's length differs
// from the rows' length, or a row has another length, the call is a caller
// error and gives an empty result.
std::vector<float> matrixVectorProduct(const std::vector<std::vector<float>>& matrix,
                                       std::span<const float> vector);

// The same product on a packed row-major matrix of `rows` x vector.size()
// values (`matrix.size()` must equal rows x vector.size(), else empty result).
std::vector<float> matrixVectorProduct(std::span<const float> matrix, std::size_t rows,
                                       std::span<const float> vector);

}  // namespace vocalframe::diarization
