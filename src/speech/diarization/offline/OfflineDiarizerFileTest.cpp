// The file route of the offline diarizer on a recording written by sox: a 44.1 kHz
// stereo WAV of two tone speakers, converted to the configured rate through a
// temporary sample file that no outcome leaves behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "runtime/EventLoop.h"
#include "runtime/RunToCompletion.h"
#include "runtime/ThreadPool.h"
#include "speech/diarization/offline/OfflineDiarizerManager.h"
#include "speech/testing/CapturedPackageLog.h"
#include "speech/testing/ExternalTools.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/ToneDiarizerModels.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::diarization::offline {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::runTool;

class OfflineDiarizerFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VOCALFRAME_REQUIRE_TOOL("sox");
    folder = tavrin::testsupport::processSandbox() / "offline-file-route";
    fs::remove_all(folder);
    fs::create_directories(folder / "tmp");
    // The converter's temporary files go to a folder this test watches.
    if (const char* previous = std::getenv("TMPDIR")) savedTemporaryFolder = previous;
    ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    diarizer.initialize(tones.models());
  }
  void TearDown() override {
    if (savedTemporaryFolder) {
      ::setenv("TMPDIR", savedTemporaryFolder->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  DiarizationResult run(const fs::path& file) {
    tavrin::runtime::EventLoop loop;
    return tavrin::runtime::runToCompletion<DiarizationResult>(loop,
                                                               [&](auto&) { return diarizer.process(file); });
  }

  bool temporaryFolderIsEmpty() const { return fs::is_empty(folder / "tmp"); }

  fs::path folder;
  std::optional<std::string> savedTemporaryFolder;
  testing::CapturedPackageLog log;
  testing::ToneDiarizerModels tones;
  testing::FakeModelHub hub;
  foundation::DownloadUtils downloads{hub};
  tavrin::runtime::ThreadPool stages{2};
  OfflineDiarizerManager diarizer{{}, stages, {tones.runtime, downloads}};
};

TEST_F(OfflineDiarizerFileTest, AStereoRecordingAtAnotherRateIsDiarizedAndItsTemporaryFileRemoved) {
  // Tone speaker 0 for 12 s, then tone speaker 1 for 12 s, made here and turned by sox into
  // 44.1 kHz 16-bit WAV with the same samples in both channels.
  const fs::path raw = folder / "both.raw", both = folder / "both.wav";
  const std::vector<float> samples = testing::ToneDiarizerModels::recording({{0, 0, 12}, {1, 12, 24}}, 24);
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * sizeof(float)));
  runTool("sox -t raw -r 16000 -e floating-point -b 32 -c 1 " + quoted(raw) + " -r 44100 -c 2 -b 16 " +
          quoted(both));
  const DiarizationResult result = run(both);
  ASSERT_EQ(result.segments.size(), 2u);
  EXPECT_EQ(result.segments[0].speakerId, "S1");
  EXPECT_NEAR(result.segments[0].endTimeSeconds, 12.0f, 0.25f);
  EXPECT_EQ(result.segments[1].speakerId, "S2");
  EXPECT_NEAR(result.segments[1].endTimeSeconds, 24.0f, 0.25f);
  EXPECT_GT(result.timings->audioLoadingSeconds, 0.0);
  EXPECT_TRUE(temporaryFolderIsEmpty());
}

TEST_F(OfflineDiarizerFileTest, FailedRunsLeaveNoTemporaryFileEither) {
  const fs::path notAudio = folder / "notes.wav";
  std::ofstream(notAudio) << "not a recording";
  ::testing::internal::CaptureStderr();
  EXPECT_ANY_THROW(run(notAudio));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(temporaryFolderIsEmpty());

  const fs::path tone = folder / "tone.wav";
  runTool("sox -n -r 44100 -c 2 -b 16 " + quoted(tone) + " synth 5 sine 440 vol 0.3");
  tones.segmentationFailsAfter = 1;  // after the warm-up
  ::testing::internal::CaptureStderr();
  EXPECT_ANY_THROW(run(tone));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(temporaryFolderIsEmpty());
}

}  // namespace
}  // namespace vocalframe::diarization::offline
