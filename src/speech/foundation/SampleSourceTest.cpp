#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>

#include "speech/foundation/AudioTestSignals.h"
#include "speech/foundation/AudioWAV.h"
#include "speech/foundation/StreamingAudioSourceFactory.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::foundation {
namespace {

using ::testing::ElementsAre;

// Both sources read the same ten samples 0 ... 9.
std::vector<std::unique_ptr<StreamingAudioSampleSource>> sources(const std::filesystem::path& folder) {
  std::vector<float> samples;
  for (int i = 0; i < 10; ++i) samples.push_back(static_cast<float>(i));
  const auto raw = folder / "ten.raw";
  {
    auto writer = createExclusiveRawFile(raw);
    writer->append({reinterpret_cast<const std::byte*>(samples.data()), samples.size() * sizeof(float)});
    writer->synchronizeAndClose();
  }
  std::vector<std::unique_ptr<StreamingAudioSampleSource>> all;
  all.push_back(std::make_unique<ArrayAudioSampleSource>(samples));
  all.push_back(std::make_unique<DiskBackedAudioSampleSource>(mapReadOnly(raw), raw));
  return all;
}

class SampleSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = tavrin::testsupport::processSandbox() /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder / "tmp");
    ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }

  std::filesystem::path writeWav(const std::string& name, const std::vector<float>& samples, double rate) {
    const auto bytes = AudioWAV::data(samples, rate);
    const auto file = folder / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

  std::size_t temporaryFiles() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder / "tmp"), {}));
  }

  std::filesystem::path folder;
};

TEST_F(SampleSourceTest, CopiesClampTheirRange) {
  struct Case {
    int64_t offset, count;
    std::vector<float> expected;  // the first four destination floats; -1 is untouched
  };
  const Case cases[] = {
      {2, 3, {2, 3, 4, -1}},     {-3, 2, {0, 1, -1, -1}},  {8, 4, {8, 9, -1, -1}},
      {10, 2, {-1, -1, -1, -1}}, {3, 0, {-1, -1, -1, -1}}, {3, -2, {-1, -1, -1, -1}},
  };
  for (const auto& source : sources(folder)) {
    EXPECT_EQ(source->sampleCount(), 10);
    for (const Case& c : cases) {
      std::vector<float> destination(4, -1.0f);
      source->copySamples(destination.data(), c.offset, c.count);
      EXPECT_EQ(destination, c.expected) << c.offset << "+" << c.count;
    }
  }
}

TEST_F(SampleSourceTest, FactoryConvertsAFileToAnOwnerOnlyMappedFile) {
  const auto file = writeWav("tone.wav", testing::sine(500.0, 8000.0, 40000, 0.5f), 8000.0);
  auto [source, seconds] = StreamingAudioSourceFactory().makeDiskBackedSource(file, 16000);
  EXPECT_GE(seconds, 0.0);
  EXPECT_NEAR(static_cast<double>(source.sampleCount()), 80000.0, 2.0);
  EXPECT_THAT(source.fileURL().filename().string(),
              ::testing::MatchesRegex("vocalframe-streaming-[0-9A-F-]{36}\\.raw"));
  struct stat info {};
  ASSERT_EQ(::stat(source.fileURL().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::vector<float> window(8000);
  source.copySamples(window.data(), 40000, 8000);
  EXPECT_NEAR(testing::zeroCrossingFrequency(window, 16000.0), 500.0, 1.0);
  EXPECT_NEAR(testing::rms(window) * std::sqrt(2.0), 1.0, 0.01);  // the WAV writer normalises to full scale

  source.cleanup();
  source.cleanup();
  EXPECT_FALSE(std::filesystem::exists(source.fileURL()));
  source.copySamples(window.data(), 0, 10);  // still mapped after removal
}

TEST_F(SampleSourceTest, EmptyFileGivesAnEmptySourceAndConcurrentCallsUseOwnFiles) {
  const auto empty = writeWav("empty.wav", {}, 16000.0);
  const auto tone = writeWav("tone.wav", testing::sine(300.0, 16000.0, 16000, 0.5f), 16000.0);
  auto other = std::async(std::launch::async,
                          [&] { return StreamingAudioSourceFactory().makeDiskBackedSource(tone, 16000); });
  auto [source, seconds] = StreamingAudioSourceFactory().makeDiskBackedSource(empty, 16000);
  auto [second, secondSeconds] = other.get();
  EXPECT_EQ(source.sampleCount(), 0);
  EXPECT_EQ(second.sampleCount(), 16000);
  EXPECT_NE(source.fileURL(), second.fileURL());
  EXPECT_EQ(temporaryFiles(), 2u);
  source.cleanup();
  second.cleanup();
  EXPECT_EQ(temporaryFiles(), 0u);
}

TEST_F(SampleSourceTest, FailuresAreProcessingErrorsAndLeaveNoFileBehind) {
  std::ofstream(folder / "junk.wav") << "not audio at all";
  for (const char* name : {"junk.wav", "absent.wav"}) {
    try {
      StreamingAudioSourceFactory().makeDiskBackedSource(folder / name, 16000);
      ADD_FAILURE() << name;
    } catch (const StreamingAudioException& error) {
      EXPECT_THAT(error.what(),
                  ::testing::StartsWith("Processing failed: Streaming audio source creation failed: "));
    }
  }
  EXPECT_EQ(temporaryFiles(), 0u);
  EXPECT_EQ(StreamingAudioSourceFactory::bufferAllocationFailureMessage("Input", 16384),
            "Failed to allocate input buffer (16384 frames)");
  const auto taken = folder / "taken.raw";
  std::ofstream(taken) << "x";
  EXPECT_THROW(createExclusiveRawFile(taken), std::system_error);
}

}  // namespace
}  // namespace vocalframe::foundation
