// The speaker-embedding front end against torchaudio's Kaldi-compatible
// filter bank with the embedding model's settings, and its frame count.
#include "speech/diarization/KaldiFbank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "speech/testing/PythonOracle.h"

namespace vocalframe::diarization {
namespace {

// torchaudio's filter bank of each input line, its per-band mean removed, one frame per output line.
constexpr const char* kReference =
    "import sys, torch, torchaudio.compliance.kaldi as k\n"
    "for line in sys.stdin:\n"
    "  x = torch.tensor([float(v) for v in line.split()], dtype=torch.float32) * 32768\n"
    "  f = k.fbank(x.unsqueeze(0), num_mel_bins=80, frame_length=25, frame_shift=10, dither=0.0,\n"
    "              window_type=\"hamming\", use_energy=False, snip_edges=True, sample_frequency=16000)\n"
    "  f = f - f.mean(dim=0)\n"
    "  for row in f.tolist(): print(\" \".join(\"%.9g\" % v for v in row))\n";

std::vector<float> testSignal(std::size_t count, double hz, double noise) {
  std::vector<float> samples(count);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    const double random = static_cast<double>(state >> 8) / double(1 << 24) - 0.5;
    const double t = static_cast<double>(i) / KaldiFbank::kSampleRate;
    // A tone sweeping upwards over the noise, its level rising and falling.
    samples[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * hz * t * (1 + t)) *
                                        (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t)) +
                                    noise * random);
  }
  return samples;
}

// Tolerance: 2e-3 in the log energy (about 0.01 dB), which single-precision
// transforms of different factorisations stay within on speech-level signals.
TEST(KaldiFbank, MatchesTorchaudioKaldiFbankWithTheEmbeddingSettings) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("torchaudio", "python3-torchaudio");
  const std::vector<std::vector<float>> signals = {testSignal(16000, 300, 0.05), testSignal(9123, 1500, 0.3),
                                                   testSignal(400, 800, 0.1)};
  std::vector<std::vector<float>> ours;
  KaldiFbank fbank;
  for (const auto& signal : signals) {
    auto features = fbank.compute(signal);
    KaldiFbank::subtractMean(features);
    for (std::size_t t = 0; t < features.size() / KaldiFbank::kBands; ++t)
      ours.emplace_back(features.begin() + t * KaldiFbank::kBands,
                        features.begin() + (t + 1) * KaldiFbank::kBands);
  }
  const auto reference = testing::runPythonOracle(kReference, signals);
  ASSERT_EQ(ours.size(), reference.size());
  double largest = 0;
  for (std::size_t t = 0; t < ours.size(); ++t) {
    ASSERT_EQ(reference[t].size(), static_cast<std::size_t>(KaldiFbank::kBands)) << t;
    for (std::size_t b = 0; b < reference[t].size(); ++b)
      largest = std::max(largest, std::abs(ours[t][b] - reference[t][b]));
  }
  EXPECT_LT(largest, 2e-3);
}

TEST(KaldiFbank, FramesLieWhollyInsideTheSignal) {
  struct Case {
    std::size_t samples, frames;
  };
  for (const Case& c :
       {Case{0, 0}, Case{399, 0}, Case{400, 1}, Case{559, 1}, Case{560, 2}, Case{160000, 998}}) {
    EXPECT_EQ(KaldiFbank::frameCount(c.samples), c.frames) << c.samples;
    EXPECT_EQ(KaldiFbank().compute(std::vector<float>(c.samples, 0.1f)).size(),
              c.frames * KaldiFbank::kBands);
  }
  // Silence sits on the floor: ln(float epsilon).
  EXPECT_FLOAT_EQ(KaldiFbank().compute(std::vector<float>(400, 0.0f))[0], std::log(1.1920929e-07f));
}

}  // namespace
}  // namespace vocalframe::diarization
