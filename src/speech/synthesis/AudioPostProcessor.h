#pragma once
// Filters that polish synthesized speech in place: a one-pole high-pass that removes
// rumble and offset, a high-shelf biquad that softens the top band and an optional
// one-pole low-pass. Single-precision coefficients, the filtering itself in double
// precision so that finite samples, however loud, never come out as an infinity; no
// allocation. Stateless; any thread.

#include <span>

namespace vocalframe::synthesis::AudioPostProcessor {

// The 80 Hz high-pass; then the 6 kHz shelf when `shelfGainDb` is below 0; then the
// 10 kHz low-pass when `applyLowPassFilter` is set.
void process(std::span<float> samples, float sampleRate, float shelfGainDb, bool applyLowPassFilter);

void applyHighShelf(std::span<float> samples, float sampleRate, float frequency, float gainDb);
void applyHighPass(std::span<float> samples, float sampleRate, float cutoff);
void applyLowPass(std::span<float> samples, float sampleRate, float cutoff);

}  // namespace vocalframe::synthesis::AudioPostProcessor
