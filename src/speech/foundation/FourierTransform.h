#pragma once
// Forward discrete Fourier transform in single precision for the speech
// front ends: a mixed-radix transform of any length whose factors are 2, 3, 4
// and 5 (512 and 400 among them). The tables are built once; the work buffers
// belong to the instance, so one instance serves one thread at a time.

#include <complex>
#include <span>
#include <vector>

namespace vocalframe::foundation {

class FourierTransform {
 public:
  // Precondition: length > 0 and made of the factors 2, 3 and 5 only.
  explicit FourierTransform(int length);

  int length() const { return length_; }

  // output[k] = sum over j of input[j] × e^(−2πi·jk/length); both spans hold length values.
  void forward(std::span<const std::complex<float>> input, std::span<std::complex<float>> output);

  // |X[k]|² for k = 0 … length/2 of a real frame; values past the frame's end are zero and
  // values past length are ignored. `power` holds length/2 + 1 values.
  void powerSpectrum(std::span<const float> frame, std::span<float> power);

 private:
  void transform(std::complex<float>* out, const std::complex<float>* in, int stride,
                 std::size_t factorIndex);
  void butterfly(std::complex<float>* out, int stride, int radix, int span);

  int length_;
  std::vector<int> factors_;                   // radices from the outermost stage inward
  std::vector<std::complex<float>> twiddles_;  // e^(−2πi·k/length)
  std::vector<std::complex<float>> input_;
  std::vector<std::complex<float>> output_;
  std::vector<std::complex<float>> scratch_;
};

}  // namespace vocalframe::foundation
