#pragma once
// How a recogniser is configured (`ASRConfig`) and which stream a call belongs
// to (`AudioSource`). Plain values fixed at construction; any thread.

#include <cstdint>

#include "speech/asr/TdtConfig.h"

namespace vocalframe::asr {

enum class AudioSource { microphone, system };

class ASRConfig {
 public:
  ASRConfig(int sampleRate, TdtConfig tdtConfig, bool streamingEnabled, int64_t streamingThreshold)
      : sampleRate_(sampleRate),
        tdtConfig_(std::move(tdtConfig)),
        streamingEnabled_(streamingEnabled),
        streamingThreshold_(streamingThreshold) {}

  // 16 kHz, the decoder's default, streaming on above 480000 samples (30 s).
  static ASRConfig defaultConfig();

  int sampleRate() const { return sampleRate_; }
  const TdtConfig& tdtConfig() const { return tdtConfig_; }
  bool streamingEnabled() const { return streamingEnabled_; }
  int64_t streamingThreshold() const { return streamingThreshold_; }

  bool operator==(const ASRConfig&) const = default;

 private:
  int sampleRate_;
  TdtConfig tdtConfig_;
  bool streamingEnabled_;
  int64_t streamingThreshold_;
};

}  // namespace vocalframe::asr
