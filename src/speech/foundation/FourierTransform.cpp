#include "speech/foundation/FourierTransform.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace vocalframe::foundation {

namespace {

// The plain product: std::complex's operator* checks for infinities on every call.
std::complex<float> times(std::complex<float> a, std::complex<float> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

std::vector<int> factorize(int length) {
  std::vector<int> factors;
  for (const int radix : {4, 2, 3, 5}) {
    while (length % radix == 0) {
      factors.push_back(radix);
      length /= radix;
    }
  }
  assert(length == 1 && "transform lengths are made of the factors 2, 3 and 5");
  return factors;
}

}  // namespace

FourierTransform::FourierTransform(int length)
    : length_(length),
      factors_(factorize(length)),
      twiddles_(static_cast<std::size_t>(length)),
      input_(static_cast<std::size_t>(length)),
      output_(static_cast<std::size_t>(length)),
      scratch_(5) {
  // Tables in double precision, rounded once, so every stage starts from exact twiddles.
  for (int k = 0; k < length; ++k) {
    const double phase = -2.0 * std::numbers::pi * k / length;
    twiddles_[static_cast<std::size_t>(k)] = {static_cast<float>(std::cos(phase)),
                                              static_cast<float>(std::sin(phase))};
  }
}

void FourierTransform::forward(std::span<const std::complex<float>> input,
                               std::span<std::complex<float>> output) {
  assert(input.size() == static_cast<std::size_t>(length_) && output.size() == input.size());
  transform(output.data(), input.data(), 1, 0);
}

void FourierTransform::powerSpectrum(std::span<const float> frame, std::span<float> power) {
  const std::size_t used = std::min(frame.size(), input_.size());
  for (std::size_t i = 0; i < input_.size(); ++i) input_[i] = {i < used ? frame[i] : 0.0f, 0.0f};
  transform(output_.data(), input_.data(), 1, 0);
  const std::size_t bins = static_cast<std::size_t>(length_ / 2 + 1);
  assert(power.size() == bins);
  for (std::size_t k = 0; k < bins; ++k) {
    const float re = output_[k].real();
    const float im = output_[k].imag();
    power[k] = re * re + im * im;
  }
}

// Decimation in time: the sub-transforms of the `radix` interleaved sequences land side by
// side in `out`, then one butterfly stage combines them.
void FourierTransform::transform(std::complex<float>* out, const std::complex<float>* in, int stride,
                                 std::size_t factorIndex) {
  if (factors_.empty()) {  // length 1
    out[0] = in[0];
    return;
  }
  const int radix = factors_[factorIndex];
  int span = 1;
  for (std::size_t i = factorIndex + 1; i < factors_.size(); ++i) span *= factors_[i];
  if (span == 1) {
    for (int j = 0; j < radix; ++j) out[j] = in[j * stride];
  } else {
    for (int j = 0; j < radix; ++j)
      transform(out + j * span, in + j * stride, stride * radix, factorIndex + 1);
  }
  butterfly(out, stride, radix, span);
}

void FourierTransform::butterfly(std::complex<float>* out, int stride, int radix, int span) {
  for (int u = 0; u < span; ++u) {
    for (int q = 0; q < radix; ++q) scratch_[static_cast<std::size_t>(q)] = out[u + q * span];
    for (int q1 = 0; q1 < radix; ++q1) {
      const int k = u + q1 * span;
      std::complex<float> sum = scratch_[0];
      int index = 0;
      for (int q = 1; q < radix; ++q) {
        index = (index + stride * k) % length_;
        sum += times(scratch_[static_cast<std::size_t>(q)], twiddles_[static_cast<std::size_t>(index)]);
      }
      out[k] = sum;
    }
  }
}

}  // namespace vocalframe::foundation
