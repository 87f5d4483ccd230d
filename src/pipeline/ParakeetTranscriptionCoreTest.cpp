#include "pipeline/ParakeetTranscriptionCore.h"

#include <gtest/gtest.h>

#include "pipeline/EngineInput.h"
#include "pipeline/PipelineTestSupport.h"
#include "runtime/Spawn.h"
#include "runtime/VirtualExecutor.h"
#include "speech/asr/ASRError.h"
#include "speech/foundation/DownloadErrors.h"

namespace tavrin::pipeline {
namespace {

using vocalframe::asr::ASRError;
using vocalframe::asr::ASRException;
using Progress = TranscriptionWarmupProgress;
using Record = vocalframe::foundation::DownloadUtils::RepoDownloadProgress;

class ParakeetTranscriptionCoreTest : public ::testing::Test {
 protected:
  // Runs `body` as a task on the main executor to its end; returns what it threw.
  std::exception_ptr run(std::function<runtime::Task<>()> body) {
    std::exception_ptr thrown;
    runtime::spawn(main, [&]() -> runtime::Task<> {
      try {
        auto task = body();
        co_await task;
      } catch (...) {
        thrown = std::current_exception();
      }
    });
    main.runUntilIdle();
    return thrown;
  }

  std::exception_ptr warmUp() {
    return run([this]() -> runtime::Task<> {
      auto warm = service.core().warmUp([this](const Progress& progress) { reports.push_back(progress); });
      co_await warm;
    });
  }

  std::exception_ptr transcribe(std::vector<float> samples, std::vector<std::string> terms = {}) {
    return run([this, samples, terms]() -> runtime::Task<> {
      auto text = service.core().transcribe(samples, terms);
      texts.push_back(co_await text);
    });
  }

  runtime::VirtualExecutor main;
  testing::MemoryLog log;
  testing::FakeRecogniserModels models;
  ParakeetV3Service service{{main, main, models, log.log}};
  std::vector<Progress> reports;
  std::vector<std::string> texts;
};

TEST_F(ParakeetTranscriptionCoreTest, WarmUpDownloadsLoadsAndReportsEachStepOnce) {
  Record record;
  record.phase = Record::Phase::downloading;
  record.completedFiles = 1;
  record.totalFiles = 4;
  record.completedBytes = 250;
  record.totalBytes = 1000;
  record.currentPath = "Encoder.onnx";
  models.progressRecords = {record};

  EXPECT_FALSE(service.core().isReady());
  EXPECT_EQ(warmUp(), nullptr);
  EXPECT_TRUE(service.core().isReady());
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0], ParakeetTranscriptionCore::downloadProgress(record));
  EXPECT_EQ(reports[0].fractionCompleted, 0.25);
  EXPECT_EQ(reports[1].detail, "Compiling speech model");
  EXPECT_EQ(reports[2].detail, "Initializing speech engine");
  EXPECT_EQ(reports[2].phase, Progress::Phase::loading);
  EXPECT_FALSE(reports[2].completedBytes);
  EXPECT_EQ(models.loadedFrom, std::filesystem::path("/models") / vocalframe::asr::AsrModels::folderName(
                                                                      vocalframe::asr::AsrModelVersion::v3));
  EXPECT_EQ(log.entries("parakeet.v3.warmup.success").size(), 1u);

  // Ready: no work, no report, no event.
  EXPECT_EQ(warmUp(), nullptr);
  EXPECT_EQ(reports.size(), 3u);
  EXPECT_EQ(models.loads, 1);
  EXPECT_EQ(log.entries("parakeet.v3.warmup.success").size(), 1u);
}

TEST_F(ParakeetTranscriptionCoreTest, DownloadProgressFractions) {
  struct Case {
    int64_t completed, total;
    std::optional<double> fraction;
  };
  for (const Case& c : {Case{0, 0, std::nullopt}, Case{500, 400, 1.0}, Case{0, 10, 0.0}, Case{5, 10, 0.5}}) {
    Record record;
    record.completedBytes = c.completed;
    record.totalBytes = c.total;
    record.reusedCachedFiles = true;
    const auto progress = ParakeetTranscriptionCore::downloadProgress(record);
    EXPECT_EQ(progress.fractionCompleted, c.fraction) << c.completed << "/" << c.total;
    EXPECT_EQ(progress.totalBytes, c.total);
    EXPECT_EQ(progress.reusedCachedFiles, true);
    EXPECT_FALSE(progress.detail);
  }
}

TEST_F(ParakeetTranscriptionCoreTest, WarmUpFailuresReachTheCallerAndLeaveTheCoreNotReady) {
  using vocalframe::foundation::HuggingFaceDownloadException;
  models.downloadFailure =
      std::make_exception_ptr(HuggingFaceDownloadException::rateLimited(429, "slow down"));
  EXPECT_THROW(std::rethrow_exception(warmUp()), HuggingFaceDownloadException);
  models.downloadFailure = nullptr;
  models.loadFailure = std::make_exception_ptr(vocalframe::asr::AsrModelsException::loadingFailed("broken"));
  EXPECT_THROW(std::rethrow_exception(warmUp()), vocalframe::asr::AsrModelsException);
  EXPECT_FALSE(service.core().isReady());
  EXPECT_TRUE(log.entries("parakeet.v3.warmup.success").empty());
  EXPECT_EQ(reports.size(), 1u);  // the second attempt got as far as compiling

  try {
    std::rethrow_exception(transcribe(std::vector<float>(20000, 0.1f)));
  } catch (const ParakeetTranscriptionCore::Error& error) {
    EXPECT_EQ(error.code(), ParakeetTranscriptionCore::ErrorCode::notReady);
    EXPECT_STREQ(error.what(), "Parakeet v3 model not loaded yet");
  }
}

TEST_F(ParakeetTranscriptionCoreTest, TranscribesTrimmedTextAndLogsTheResult) {
  ASSERT_EQ(warmUp(), nullptr);
  EXPECT_FALSE(service.core().lastConfidence());
  EXPECT_EQ(transcribe(std::vector<float>(20000, 0.1f)), nullptr);
  EXPECT_EQ(texts, std::vector<std::string>{"hello world"});
  EXPECT_FLOAT_EQ(*service.core().lastConfidence(), 0.9f);
  const auto results = log.entries("parakeet.transcribe.result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].category, "parakeet");
  EXPECT_EQ(results[0].metadata, (foundation::DiagnosticLog::Metadata{{"engine", "Parakeet v3"},
                                                                      {"confidence", "0.900"},
                                                                      {"usedBoosting", "false"},
                                                                      {"requestedTermCount", "0"},
                                                                      {"appliedTermCount", "0"},
                                                                      {"ctcDetectedTerms", "[]"},
                                                                      {"ctcAppliedTerms", "[]"}}));
}

TEST_F(ParakeetTranscriptionCoreTest, OnlyTheRecognisersTooShortErrorCountsAsTooShort) {
  ASSERT_EQ(warmUp(), nullptr);
  const auto tooShort = transcribe(std::vector<float>(15999, 0.1f));
  ASSERT_NE(tooShort, nullptr);
  EXPECT_TRUE(ParakeetTranscriptionCore::isAudioTooShort(tooShort));

  // Other errors whose texts say "too short" are not the recogniser's refusal.
  for (const auto& other :
       {std::make_exception_ptr(std::runtime_error("Recording too short")),
        std::make_exception_ptr(ASRException::processingFailed("audio is at least 1 second")),
        std::make_exception_ptr(ParakeetTranscriptionCore::Error::notReady("too short")),
        std::exception_ptr()})
    EXPECT_FALSE(ParakeetTranscriptionCore::isAudioTooShort(other));
}

TEST_F(ParakeetTranscriptionCoreTest, TranscriptionsRunOneAtATimeInTheOrderAsked) {
  ASSERT_EQ(warmUp(), nullptr);
  std::vector<std::string> finished;
  for (const char* name : {"first", "second", "third"})
    runtime::spawn(main, [this, name, &finished]() -> runtime::Task<> {
      auto text = service.core().transcribe(std::vector<float>(20000, 0.1f), {});
      co_await text;
      finished.push_back(name);
    });
  main.runUntilIdle();
  EXPECT_EQ(finished, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(ParakeetTranscriptionCoreTest, VocabularyTermsFallBackToThePlainPass) {
  ASSERT_EQ(warmUp(), nullptr);
  EXPECT_EQ(transcribe(std::vector<float>(20000, 0.1f), {"Orbit", "orbit ", "Kube"}), nullptr);
  EXPECT_EQ(texts, std::vector<std::string>{"hello world"});
  EXPECT_EQ(service.core().lastFallbackSignature(), "Orbit\x1fKube");
  const auto fallbacks = log.entries("parakeet.vocabulary.fallback");
  ASSERT_EQ(fallbacks.size(), 1u);
  EXPECT_EQ(fallbacks[0].metadata.at("termCount"), "2");
  EXPECT_EQ(log.entries("parakeet.transcribe.result")[0].metadata.at("requestedTermCount"), "2");
}

TEST(EngineInputTest, RecordingsBetweenAFifthAndOneSecondArePaddedToOneSecond) {
  struct Case {
    std::size_t samples, expected;
  };
  for (const Case& c : {Case{0, 0}, Case{4800, 4800}, Case{4801, 16000}, Case{15999, 16000}, Case{16000, 16000},
                        Case{40000, 40000}}) {
    const auto padded = paddedForEngine(std::vector<float>(c.samples, 0.5f));
    ASSERT_EQ(padded.size(), c.expected) << c.samples;
    if (c.expected > c.samples) {
      EXPECT_EQ(padded[c.samples - 1], 0.5f);
      EXPECT_EQ(padded.back(), 0.0f);
    }
  }
}

}  // namespace
}  // namespace tavrin::pipeline
