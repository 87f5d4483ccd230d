#pragma once
// What the synthesizer needs of a voice: its conditioning frames, 1024 values each,
// frame after frame. Stock voices hold 125 frames, cloned and saved voices 1 to 250.
// A value type; any thread.

#include <vector>

namespace vocalframe::synthesis {

struct PocketTtsVoiceData {
  std::vector<float> audioPrompt;  // promptLength × 1024 values
  int promptLength = 0;

  bool operator==(const PocketTtsVoiceData&) const = default;
};

}  // namespace vocalframe::synthesis
