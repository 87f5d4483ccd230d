#include "audio/AudioLevelMeter.h"

#include <cmath>

namespace tavrin::audio {

void AudioLevelMeter::update(float newLevel) {
  float clamped = newLevel;
  if (!(clamped > 0)) clamped = 0;
  if (clamped > 1) clamped = 1;
  if (clamped != level.get()) level = clamped;
}

}  // namespace tavrin::audio
