#pragma once
// Test recordings in which every "speaker" is a sine tone in a band of its own,
// and the band detector the fake diarization models use to hear them. Made in
// code or, for the real-tool tests, by sox. Test code only.

#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "speech/eou/NeMoMelSpectrogram.h"
#include "speech/testing/ExternalTools.h"

namespace vocalframe::testing {

inline constexpr std::array<double, 4> kSpeakerTones{400.0, 1200.0, 2600.0, 5000.0};
inline constexpr float kToneAmplitude = 0.5f;

// One speaker talking from `start` to `end` seconds.
struct ToneTurn {
  int speaker;
  double start, end;
};

// The amplitude of `frequency` in the samples (Goertzel), 0 for no samples.
inline double toneAmplitude(std::span<const float> samples, double frequency) {
  if (samples.empty()) return 0;
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / 16000.0);
  double previous = 0, beforePrevious = 0;
  for (float x : samples) {
    const double current = x + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  const double power =
      previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

// A speaker sounds in a window when at least a tenth of its tone's amplitude is there.
inline bool speakerSounds(std::span<const float> window, int speaker) {
  return toneAmplitude(window, kSpeakerTones[static_cast<std::size_t>(speaker)]) > 0.05;
}

// The one of the 128 log-mel bands in which speaker k's tone is strongest.
inline std::size_t toneMelBand(int speaker) {
  static const auto filterbank = eou::NeMoMelSpectrogram::makeMelFilterbank(512, 128, 16000, 0, 8000);
  const auto bin =
      static_cast<std::size_t>(std::lround(kSpeakerTones[static_cast<std::size_t>(speaker)] * 512 / 16000));
  std::size_t best = 0;
  for (std::size_t m = 0; m < filterbank.size(); ++m)
    if (filterbank[m][bin] > filterbank[best][bin]) best = m;
  return best;
}

inline std::vector<float> toneRecording(const std::vector<ToneTurn>& turns, double seconds) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * 16000), 0.0f);
  for (const auto& turn : turns) {
    const auto begin = static_cast<std::size_t>(turn.start * 16000);
    const auto end = std::min(samples.size(), static_cast<std::size_t>(turn.end * 16000));
    const double frequency = kSpeakerTones[static_cast<std::size_t>(turn.speaker)];
    for (std::size_t i = begin; i < end; ++i) {
      samples[i] += kToneAmplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency *
                                                                 static_cast<double>(i - begin) / 16000.0));
    }
  }
  return samples;
}

// The same recording made by sox in `folder`, read back as 32-bit float samples.
inline std::vector<float> soxToneRecording(const std::filesystem::path& folder,
                                           const std::vector<ToneTurn>& turns, double seconds) {
  std::filesystem::create_directories(folder);
  const std::string format = " -r 16000 -c 1 -b 32 -e floating-point ";
  std::string mix = "sox -m -v 1 " + quoted(folder / "base.wav");
  runTool("sox -n" + format + quoted(folder / "base.wav") + " trim 0 " + std::to_string(seconds));
  for (std::size_t i = 0; i < turns.size(); ++i) {
    const auto part = folder / ("turn" + std::to_string(i) + ".wav");
    runTool("sox -n" + format + quoted(part) + " synth " + std::to_string(turns[i].end - turns[i].start) +
            " sine " + std::to_string(kSpeakerTones[static_cast<std::size_t>(turns[i].speaker)]) + " vol " +
            std::to_string(kToneAmplitude) + " pad " + std::to_string(turns[i].start) + " 0");
    mix += " -v 1 " + quoted(part);
  }
  const auto raw = folder / "recording.raw";
  runTool(mix + " -t raw -e floating-point -b 32 " + quoted(raw) + " trim 0 " + std::to_string(seconds));
  return readRawFloats(raw);
}

}  // namespace vocalframe::testing
