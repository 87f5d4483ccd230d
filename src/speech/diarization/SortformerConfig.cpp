#include "speech/diarization/SortformerConfig.h"

namespace vocalframe::diarization {

const SortformerConfig& SortformerConfig::defaultConfiguration() {
  static const SortformerConfig config{6, 1, 7, 40, 188, 8};
  return config;
}

const SortformerConfig& SortformerConfig::lowLatency() {
  static const SortformerConfig config{6, 1, 7, 188, 188, 8};
  return config;
}

const SortformerConfig& SortformerConfig::highLatency() {
  static const SortformerConfig config{340, 1, 40, 40, 188, 8};
  return config;
}

}  // namespace vocalframe::diarization
