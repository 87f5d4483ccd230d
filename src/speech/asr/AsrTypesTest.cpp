#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "foundation/JsonCoding.h"
#include "speech/asr/ASRConfig.h"
#include "speech/asr/ASRError.h"
#include "speech/asr/ASRResult.h"
#include "speech/asr/PerformanceMonitor.h"
#include "speech/asr/ProgressEmitter.h"
#include "speech/testing/StreamDrain.h"

namespace vocalframe::asr {
namespace {

using tavrin::foundation::decodeJson;
using tavrin::foundation::encodeJson;
using tavrin::foundation::JsonDecodingError;
using ::testing::ElementsAre;

TEST(ASRConfigTest, SharedDefaultHasTheDecoderDefaults) {
  const ASRConfig config = ASRConfig::defaultConfig();
  EXPECT_EQ(config.sampleRate(), 16000);
  EXPECT_TRUE(config.streamingEnabled());
  EXPECT_EQ(config.streamingThreshold(), 480000);
  EXPECT_EQ(config, ASRConfig::defaultConfig());
  const TdtConfig& tdt = config.tdtConfig();
  EXPECT_TRUE(tdt.includeTokenDuration);
  EXPECT_EQ(tdt.maxSymbolsPerStep, 10);
  EXPECT_THAT(tdt.durationBins, ElementsAre(0, 1, 2, 3, 4));
  EXPECT_EQ(tdt.blankId, 8192);
  EXPECT_EQ(tdt.boundarySearchFrames, 20);
  EXPECT_EQ(tdt.maxTokensPerChunk, 150);
  EXPECT_EQ(tdt.consecutiveBlankLimit, 5);
}

TEST(ASRErrorTest, DescriptionsAreTheFixedTexts) {
  struct Case {
    ASRException error;
    const char* text;
  };
  const Case cases[] = {
      {ASRException::processingFailed("Invalid encoder output"),
       "ASR processing failed: Invalid encoder output"},
      {ASRException::unsupportedPlatform("Needs a newer system"), "Needs a newer system"},
      {ASRException::streamingConversionFailed("bad header"),
       "Streaming audio conversion failed: bad header"},
      {ASRException::fileAccessFailed("/tmp/a.wav", "missing"),
       "Failed to access audio file at /tmp/a.wav: missing"},
      {ASRException::notInitialized(), "AsrManager not initialized. Call initialize() first."},
      {ASRException::invalidAudioData(),
       "Invalid audio data provided. Must be at least 1 second of 16kHz audio."},
      {ASRException::modelLoadFailed(), "The model runtime could not load the Parakeet models."},
      {ASRException::modelCompilationFailed(),
       "The model runtime could not load the Parakeet models, even after downloading them again."},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.error.what(), c.text);
}

TEST(ASRResultTest, OptionalFieldsAreLeftOutAndReadBackEmpty) {
  const ASRResult result{"hello", 0.9f, 1.25, 0.5, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  const std::string json = encodeJson(result);
  EXPECT_EQ(json, R"({"text":"hello","confidence":0.9,"duration":1.25,"processingTime":0.5})");
  EXPECT_EQ(decodeJson<ASRResult>(json), result);
}

TEST(ASRResultTest, RoundTripsEveryFieldAndReadsNullAsEmpty) {
  ASRResult result{"hi",
                   0.5f,
                   2.0,
                   0.25,
                   std::vector<TokenTiming>{{" hi", 7, 0.0, 0.08, 0.5f}},
                   ASRPerformanceMetrics{0, 0, 0, 0.25, 8.0f, 12.5f, std::nullopt},
                   std::vector<std::string>{"Stillbrook"},
                   std::vector<std::string>{"Stillbrook"}};
  EXPECT_EQ(decodeJson<ASRResult>(encodeJson(result)), result);
  const auto decoded = decodeJson<ASRResult>(
      R"({"text":"a","confidence":1,"duration":1,"processingTime":1,"ctcAppliedTerms":null})");
  EXPECT_FALSE(decoded.ctcAppliedTerms);
}

TEST(ASRResultTest, MissingRequiredKeysFailToDecode) {
  EXPECT_THROW(decodeJson<ASRResult>(R"({"text":"a","confidence":1,"duration":1})"), JsonDecodingError);
  EXPECT_THROW(decodeJson<TokenTiming>(R"({"token":"a","tokenId":1,"startTime":0,"endTime":1})"),
               JsonDecodingError);
  EXPECT_THROW(decodeJson<TokenTiming>(R"({"token":1,"tokenId":1,"startTime":0,"endTime":1,"confidence":1})"),
               JsonDecodingError);
}

TEST(ASRResultTest, RealTimeFactorIsUnguarded) {
  ASRResult result;
  result.duration = 10;
  result.processingTime = 0.5;
  EXPECT_EQ(result.rtfx(), 20.0f);
  result.processingTime = 0;
  EXPECT_TRUE(std::isinf(result.rtfx()));
}

TEST(ASRResultTest, ReplacingTextKeepsEveryOtherField) {
  const ASRResult result{"old",        0.7f,         3.0,         1.0, std::vector<TokenTiming>{},
                         std::nullopt, std::nullopt, std::nullopt};
  const auto replaced = result.replacingText("new", std::vector<std::string>{"a"}, std::nullopt);
  EXPECT_EQ(replaced.text, "new");
  EXPECT_EQ(replaced.ctcDetectedTerms, std::vector<std::string>{"a"});
  EXPECT_EQ(replaced.confidence, 0.7f);
  EXPECT_EQ(replaced.tokenTimings, result.tokenTimings);
}

TEST(PerformanceMetricsTest, SummaryAndJsonWithoutGpuUtilization) {
  const ASRPerformanceMetrics metrics{0.1, 0.2, 0.3, 1.5, 10.0f, 256.0f, std::nullopt};
  EXPECT_EQ(metrics.summary(),
            "Performance Metrics:\n- Preprocessor: 0.100s\n- Encoder: 0.200s\n- Decoder: 0.300s\n- Total: "
            "1.500s\n- RTFx: 10.0x real-time\n- Peak Memory: 256.0 MB\n- GPU Utilization: N/A");
  const std::string json = encodeJson(metrics);
  EXPECT_EQ(json.find("gpuUtilization"), std::string::npos);
  EXPECT_EQ(decodeJson<ASRPerformanceMetrics>(json), metrics);
  EXPECT_THROW(decodeJson<ASRPerformanceMetrics>(R"({"preprocessorTime":0,"encoderTime":0,"decoderTime":0,)"
                                                 R"("totalProcessingTime":0,"peakMemoryMB":0})"),
               JsonDecodingError);
}

TEST(PerformanceMonitorTest, AggregatesRecordsAndForgetsThemOnReset) {
  uint64_t memory = 100 * 1024 * 1024;
  PerformanceMonitor monitor([&] { return std::optional<uint64_t>(memory += 1024 * 1024); });
  EXPECT_FALSE(monitor.aggregatedMetrics());
  const auto [value, metrics] = monitor.measureOperation("transcribe", 2.0f, [] { return 42; });
  EXPECT_EQ(value, 42);
  EXPECT_EQ(metrics.peakMemoryMB, 102.0f);
  EXPECT_EQ(monitor.metrics().size(), 1u);
  EXPECT_THROW(monitor.measureOperation("fails", 1.0f, []() -> int { throw std::runtime_error("no"); }),
               std::runtime_error);
  EXPECT_EQ(monitor.metrics().size(), 1u);
  monitor.reset();
  EXPECT_FALSE(monitor.aggregatedMetrics());
}

TEST(AggregatedMetricsTest, Summary) {
  const AggregatedMetrics metrics{15.0f, 0.25, 300.0f, 2};
  EXPECT_EQ(metrics.summary(),
            "Aggregated Metrics (2 samples):\n- Average RTFx: 15.0x real-time\n- Average Processing Time: "
            "0.250s\n- Max Memory Usage: 300.0 MB");
}

using testing::drain;

TEST(ProgressEmitterTest, ARunDeliversZeroTheClampedFractionsThenOne) {
  auto emitter = ProgressEmitter::make();
  emitter->reportProgress(0.3);  // before any run: nothing
  auto stream = emitter->progressStream();
  EXPECT_EQ(emitter->progressStream(), stream);
  emitter->reportProgress(0.5);
  emitter->reportProgress(1.7);
  emitter->reportProgress(-0.2);
  emitter->finishStream();
  const auto drained = drain(*stream);
  EXPECT_THAT(drained.values, ElementsAre(0.0, 0.5, 1.0, 0.0, 1.0));
  EXPECT_EQ(drained.end, "finished");
  // The next run has a stream of its own, already holding 0.0.
  auto next = emitter->progressStream();
  EXPECT_NE(next, stream);
  emitter->failStream(std::make_exception_ptr(std::runtime_error("model failed")));
  const auto failed = drain(*next);
  EXPECT_THAT(failed.values, ElementsAre(0.0));
  EXPECT_EQ(failed.end, "model failed");
}

TEST(ProgressEmitterTest, FinishWithoutARunOnlyCreatesAStream) {
  auto emitter = ProgressEmitter::make();
  emitter->finishStream();
  EXPECT_TRUE(emitter->isActive());
  auto stream = emitter->progressStream();
  emitter.reset();
  const auto drained = drain(*stream);
  EXPECT_THAT(drained.values, ElementsAre(0.0));
}

}  // namespace
}  // namespace vocalframe::asr
