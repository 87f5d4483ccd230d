// Both diarizers end to end on tone recordings made by sox, over fake models
// that hear the tones.
#include <gtest/gtest.h>

#include "speech/diarization/DiarizerManager.h"
#include "speech/diarization/sortformer/SortformerDiarizer.h"
#include "speech/testing/FakeDiarizerModels.h"
#include "speech/testing/FakeSortformerModel.h"
#include "speech/testing/SortformerTurns.h"
#include "speech/testing/SpeechLogCapture.h"

namespace vocalframe::diarization {
namespace {

using testing::ToneTurn;

std::filesystem::path folder(const std::string& name) {
  return std::filesystem::path(std::getenv("HOME")) / "diarization-sox" / name;
}

TEST(DiarizationSox, ChunkedDiarizerFindsTheSpeakersOfASoxRecording) {
  VOCALFRAME_REQUIRE_TOOL("sox");
  testing::SpeechLogCapture log;
  testing::FakeDiarizerModels fake;
  DiarizerManager manager;
  manager.initialize(fake.models());
  const std::vector<ToneTurn> turns{{0, 0.5, 3.5}, {1, 4.0, 8.0}, {0, 11.0, 14.5}, {2, 15.0, 19.0}};
  const auto samples = testing::soxToneRecording(folder("chunked"), turns, 20);
  ASSERT_EQ(samples.size(), 320000u);
  const auto result = manager.performCompleteDiarization(samples);
  ASSERT_EQ(result.segments.size(), turns.size());
  const char* ids[] = {"1", "2", "1", "3"};
  for (std::size_t i = 0; i < turns.size(); ++i) {
    EXPECT_EQ(result.segments[i].speakerId, ids[i]) << i;
    EXPECT_NEAR(result.segments[i].startTimeSeconds, turns[i].start, DiarizerManager::kFrameDurationSeconds)
        << i;
    EXPECT_NEAR(result.segments[i].endTimeSeconds, turns[i].end, DiarizerManager::kFrameDurationSeconds) << i;
  }
}

TEST(DiarizationSox, EndToEndDiarizerFindsTheSpeakersStreamedAndWhole) {
  VOCALFRAME_REQUIRE_TOOL("sox");
  testing::SpeechLogCapture log;
  testing::FakeSortformerModel fake;
  SortformerDiarizer diarizer;
  diarizer.initialize(testing::FakeSortformerModel::kFile, fake.runtime);
  const std::vector<ToneTurn> turns{{0, 0.4, 2.0}, {3, 2.4, 4.0}, {1, 4.5, 5.5}, {2, 5.0, 7.92}};
  const auto samples = testing::soxToneRecording(folder("end-to-end"), turns, 8);
  testing::expectOneSegmentPerTurn(*diarizer.processComplete(samples), turns);

  // Streamed in uneven pieces, after a reset: the same segments.
  diarizer.reset();
  testing::expectOneSegmentPerTurn(*testing::diarizeInPieces(diarizer, samples, 5000), turns);
}

}  // namespace
}  // namespace vocalframe::diarization
