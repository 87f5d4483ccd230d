#include "pipeline/LiveTranscriptPreviewProvider.h"

#include <gtest/gtest.h>

#include "pipeline/PipelineTestSupport.h"
#include "runtime/Spawn.h"
#include "runtime/VirtualExecutor.h"
#include "speech/asr/ASRError.h"

namespace tavrin::pipeline {
namespace {

class LiveTranscriptPreviewProviderTest : public ::testing::Test {
 protected:
  // Runs one call of the provider to its end: the text, or what it threw.
  std::pair<std::string, std::exception_ptr> call(bool prepareOnly, std::size_t samples = 20000) {
    std::pair<std::string, std::exception_ptr> outcome;
    runtime::spawn(main, [&]() -> runtime::Task<> {
      try {
        if (prepareOnly) {
          auto prepare = provider.prepare();
          co_await prepare;
        } else {
          auto text = provider.transcribe(std::vector<float>(samples, 0.1f));
          outcome.first = co_await text;
        }
      } catch (...) {
        outcome.second = std::current_exception();
      }
    });
    main.runUntilIdle();
    return outcome;
  }

  runtime::VirtualExecutor main;
  testing::FakeRecogniserModels models;
  ParakeetLiveTranscriptPreviewProvider provider{models, main};
};

TEST_F(LiveTranscriptPreviewProviderTest, LoadsOnceAndDecodesWithItsOwnRecogniser) {
  EXPECT_EQ(provider.engineID(), TranscriptionEngineID::parakeetV3);
  EXPECT_EQ(provider.backendName(), "Parakeet v3 live preview");
  EXPECT_EQ(provider.minimumAudioSamples(), 16000);
  EXPECT_EQ(call(true).second, nullptr);
  EXPECT_EQ(call(false).first, "hello world");
  EXPECT_EQ(call(false).first, "hello world");
  EXPECT_EQ(models.loads, 1);
}

TEST_F(LiveTranscriptPreviewProviderTest, AFailedLoadIsTriedAgainAndRecognitionErrorsPassOn) {
  models.loadFailure = std::make_exception_ptr(vocalframe::asr::AsrModelsException::loadingFailed("broken"));
  EXPECT_NE(call(false).second, nullptr);
  EXPECT_NE(call(true).second, nullptr);
  EXPECT_EQ(models.loads, 2);
  models.loadFailure = nullptr;
  EXPECT_EQ(call(false).first, "hello world");
  EXPECT_THROW(std::rethrow_exception(call(false, 8000).second), vocalframe::asr::ASRException);
  EXPECT_EQ(models.loads, 3);
}

}  // namespace
}  // namespace tavrin::pipeline
