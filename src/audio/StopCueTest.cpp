// The stop cue that ships with the application decodes into a short, audible sound.

#include <gtest/gtest.h>

#include <vector>

#include "audio/InputConverter.h"
#include "speech/foundation/AudioFileReader.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::audio {
namespace {

TEST(StopCueTest, IsAShortAudibleSound) {
  vocalframe::foundation::AudioFileReader reader(testsupport::sourceDir() / "resources" / "Sounds" /
                                                 "stop.mp3");
  const auto& format = reader.processingFormat();
  ASSERT_EQ(format.channelCount, 1U);
  std::vector<float> samples;
  std::vector<float> block(4096);
  while (const auto frames = reader.read(block, 4096))
    samples.insert(samples.end(), block.begin(), block.begin() + frames);
  const double seconds = static_cast<double>(samples.size()) / format.sampleRate;
  EXPECT_GT(seconds, 0.2);
  EXPECT_LT(seconds, 0.5);
  EXPECT_GT(rootMeanSquare(samples), 0.05F);
}

}  // namespace
}  // namespace tavrin::audio
