#include "platform/sndfile/SoundFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "audio/InputConverter.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::platform::sndfile {
namespace {

TEST(SoundFileTest, DecodesTheStopCue) {
  const auto sound = decodeSoundFile(testsupport::sourceDir() / "resources" / "Sounds" / "stop.mp3");
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->sampleRate, 44'100U);
  EXPECT_EQ(sound->channelCount, 1U);
  const double seconds = static_cast<double>(sound->samples.size()) / 44'100.0;
  EXPECT_GT(seconds, 0.2);
  EXPECT_LT(seconds, 0.5);
  EXPECT_GT(audio::rootMeanSquare(sound->samples), 0.05F);
}

TEST(SoundFileTest, RefusesWhatIsNotSound) {
  const auto garbage = testsupport::processSandbox() / "garbage.mp3";
  std::ofstream(garbage) << "this is not an mp3 file at all";
  EXPECT_FALSE(decodeSoundFile(garbage));
  EXPECT_FALSE(decodeSoundFile(testsupport::processSandbox() / "absent.mp3"));
}

}  // namespace
}  // namespace tavrin::platform::sndfile
