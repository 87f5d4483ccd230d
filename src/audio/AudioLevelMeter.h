#pragma once
// The live microphone level the recording overlay draws: one published value within 0...1.
// The session control feeds it from the recorder's level on every level tick. Main executor only.

#include "runtime/Executor.h"
#include "runtime/Published.h"

namespace tavrin::audio {

class AudioLevelMeter {
 public:
  explicit AudioLevelMeter(runtime::Executor& main) : level(main, 0.0F) {}

  // Clamps to 0...1 and publishes only a value that differs from the current one.
  void update(float newLevel);

  runtime::Published<float> level;
};

}  // namespace tavrin::audio
