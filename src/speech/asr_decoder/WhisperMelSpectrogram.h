#pragma once
// The decoder-only recogniser's 128-bin log-mel front end, Whisper's, which the model was
// trained on: the samples reflected by 200 at each end (without repeating the end sample),
// 400-sample periodic Hann frames centred every 160 samples, the power spectrum of the 201
// non-negative frequencies, Slaney-scale mel filters with Slaney area normalisation up to
// 8 kHz, log10 (floored at 1e-10), a floor 8 decades below the loudest value, then
// (x + 4) / 4. Single precision. Tables are built once; every frame reuses the instance's
// work buffers, so one instance serves one computation at a time (its owner is an actor).

#include <span>
#include <vector>

#include "speech/foundation/FourierTransform.h"

namespace vocalframe::asr_decoder {

class WhisperMelSpectrogram {
 public:
  static constexpr int nFFT = 400;
  static constexpr int hopLength = 160;
  static constexpr int nMels = 128;
  static constexpr int sampleRate = 16000;
  static constexpr int frequencyBins = nFFT / 2 + 1;

  WhisperMelSpectrogram();

  // 128 rows of T = n / 160 values (mel-major), or none below one hop: frame t is centred
  // on sample 160·t (the frame centred past the last whole hop is left out, as Whisper does).
  std::vector<std::vector<float>> compute(std::span<const float> samples);

  const std::vector<float>& hannWindow() const { return hannWindow_; }
  // Filter m, bin k at m × 201 + k.
  const std::vector<float>& melFilterbankFlat() const { return melFilterbankFlat_; }

  static std::vector<float> hann(int length);

 private:
  // Windows frame t of the reflected signal into windowedFrame_.
  void windowFrame(std::span<const float> samples, std::size_t t);

  std::vector<float> hannWindow_;
  std::vector<float> melFilterbankFlat_;
  foundation::FourierTransform transform_;
  std::vector<float> windowedFrame_;
  std::vector<float> powerSpec_;
};

}  // namespace vocalframe::asr_decoder
