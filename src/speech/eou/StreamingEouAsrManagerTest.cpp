#include "speech/eou/StreamingEouAsrManager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/CapturingLogSink.h"
#include "foundation/Json.h"
#include "speech/asr/ASRError.h"
#include "speech/asr/AsrModels.h"
#include "speech/testing/ActorTasks.h"
#include "speech/testing/FakeEouModels.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::eou {
namespace {

namespace fs = std::filesystem;
using foundation::AppLogger;
using testing::FakeEouModels;
using testing::finishTask;
constexpr int kEouTestBlank = FakeEouModels::kBlank;
constexpr int kEouTestEnd = FakeEouModels::kEou;

// What the joint answers over one 160 ms chunk (two encoder frames).
enum class Chunk { silent, hello, world, endOfUtterance, worldThenEnd };

std::deque<int> script(std::initializer_list<Chunk> chunks) {
  std::deque<int> tokens;
  for (const Chunk chunk : chunks) {
    switch (chunk) {
      case Chunk::silent:
        tokens.insert(tokens.end(), {kEouTestBlank, kEouTestBlank});
        break;
      case Chunk::hello:
        tokens.insert(tokens.end(), {5, kEouTestBlank, kEouTestBlank});
        break;
      case Chunk::world:
        tokens.insert(tokens.end(), {6, kEouTestBlank, kEouTestBlank});
        break;
      case Chunk::endOfUtterance:
        tokens.push_back(kEouTestEnd);
        break;
      case Chunk::worldThenEnd:
        tokens.insert(tokens.end(), {6, kEouTestBlank, kEouTestEnd});
        break;
    }
  }
  return tokens;
}

foundation::AudioPCMBuffer samples(std::size_t count, float value = 0.25f) {
  return foundation::AudioPCMBuffer::withFloatSamples({}, std::vector<float>(count, value));
}

class StreamingEouAsrManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLogger::setSystemLogSink(log);
    FakeEouModels::writeVocabulary(folder);
    models.addTo(runtime, folder);
  }
  void TearDown() override { AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog()); }

  std::unique_ptr<StreamingEouAsrManager> loaded(int debounceMs = 160, bool debugFeatures = false) {
    auto manager = std::make_unique<StreamingEouAsrManager>(
        main, runtime,
        StreamingEouAsrManager::Settings{{}, StreamingChunkSize::ms160, debounceMs, debugFeatures});
    finishTask(main, [&] { return manager->loadModels(folder); });
    finishTask(main, [&] {
      return manager->setEouCallback([this](const std::string& text) { confirmations.push_back(text); });
    });
    finishTask(main, [&] {
      return manager->setPartialCallback([this](const std::string& text) { partials.push_back(text); });
    });
    return manager;
  }
  std::string process(StreamingEouAsrManager& manager, std::size_t count) {
    return finishTask(main, [&] { return manager.process(samples(count)); });
  }
  // Feeds one chunk at a time (2560 samples, then 1280 per chunk) and notes after each
  // whether an end of utterance stands confirmed.
  std::vector<bool> feedChunks(StreamingEouAsrManager& manager, std::size_t chunks) {
    std::vector<bool> detected;
    for (std::size_t i = 0; i < chunks; ++i) {
      process(manager, i == 0 ? 2560 : 1280);
      detected.push_back(manager.eouDetected());
    }
    return detected;
  }

  tavrin::runtime::VirtualExecutor main;
  tavrin::foundation::CapturingLogSink log;
  foundation::FakeModelRuntime runtime;
  FakeEouModels models;
  fs::path folder = tavrin::testsupport::processSandbox() / "eou";
  std::vector<std::string> confirmations;
  std::vector<std::string> partials;
};

TEST_F(StreamingEouAsrManagerTest, ChunksOverlapByTheirShiftAndShortInputWaits) {
  auto manager = loaded();
  EXPECT_EQ(process(*manager, 2559), "");
  EXPECT_TRUE(models.encoderCalls.empty());
  EXPECT_EQ(process(*manager, 1), "");  // 2560: one chunk, 1280 kept
  EXPECT_EQ(models.encoderCalls.size(), 1u);
  process(*manager, 1279);
  EXPECT_EQ(models.encoderCalls.size(), 1u);
  process(*manager, 1 + 3 * 1280);  // each further 1280 samples make one more chunk
  EXPECT_EQ(models.encoderCalls.size(), 5u);

  // Every chunk hands the encoder 17 band-major mel frames and the caches the last one
  // returned; the first starts from zeroed caches.
  for (std::size_t i = 0; i < models.encoderCalls.size(); ++i) {
    const auto& call = models.encoderCalls[i];
    EXPECT_EQ(call.audioLength, 17);
    EXPECT_EQ(call.cacheLength, static_cast<int>(i));
    EXPECT_EQ(call.lastChannel, static_cast<float>(i));
    EXPECT_EQ(call.lastTime, static_cast<float>(i));
  }
}

TEST_F(StreamingEouAsrManagerTest, EndOfUtteranceIsConfirmedOnlyAfterItsDebounce) {
  struct Case {
    const char* name;
    int debounceMs;
    std::initializer_list<Chunk> chunks;
    std::vector<bool> detected;
    std::vector<std::string> confirmations;
  };
  using C = Chunk;
  const Case cases[] = {
      {"lasting 160 ms at 80 ms per chunk",
       160,
       {C::hello, C::endOfUtterance, C::endOfUtterance, C::endOfUtterance},
       {false, false, false, true},
       {"hello"}},
      {"a chunk without it restarts the wait",
       160,
       {C::hello, C::endOfUtterance, C::silent, C::endOfUtterance, C::endOfUtterance, C::endOfUtterance},
       {false, false, false, false, false, true},
       {"hello"}},
      {"words beside it start nothing",
       160,
       {C::hello, C::worldThenEnd, C::endOfUtterance, C::endOfUtterance, C::endOfUtterance},
       {false, false, false, false, true},
       {"hello world"}},
      {"no debounce confirms at once", 0, {C::endOfUtterance}, {true}, {""}},
      {"once per stream",
       0,
       {C::hello, C::endOfUtterance, C::world, C::endOfUtterance},
       {false, true, true, true},
       {"hello"}},
  };
  for (const Case& c : cases) {
    confirmations.clear();
    models.tokens = script(c.chunks);
    auto manager = loaded(c.debounceMs);
    EXPECT_EQ(feedChunks(*manager, c.chunks.size()), c.detected) << c.name;
    EXPECT_EQ(confirmations, c.confirmations) << c.name;
  }
  const auto messages = log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "EOU confirmed at chunk 3 after 160ms silence"),
            messages.end());
}

TEST_F(StreamingEouAsrManagerTest, PartialTextFollowsEveryChunkThatAddsWords) {
  models.tokens = script({Chunk::hello, Chunk::silent, Chunk::world});
  auto manager = loaded();
  feedChunks(*manager, 3);
  EXPECT_EQ(partials, (std::vector<std::string>{"hello", "hello world"}));
}

// The end-of-backchannel token is a control token of this vocabulary, never text.
TEST_F(StreamingEouAsrManagerTest, TheEndOfBackchannelTokenStaysOutOfTheText) {
  models.tokens = {5, FakeEouModels::kEob, kEouTestBlank, 6, kEouTestBlank, kEouTestBlank};
  auto manager = loaded();
  feedChunks(*manager, 2);
  EXPECT_EQ(partials, (std::vector<std::string>{"hello", "hello world"}));
  EXPECT_EQ(finishTask(main, [&] { return manager->finish(); }), "hello world");
}

// A finish after audio that was only appended processes every complete chunk, then the
// zero-padded rest, so no queued word is lost.
TEST_F(StreamingEouAsrManagerTest, FinishProcessesAllQueuedAudioThenThePaddedRest) {
  models.tokens = script({Chunk::hello, Chunk::silent, Chunk::world, Chunk::silent, Chunk::hello});
  auto manager = loaded();
  finishTask(main, [&] { return manager->appendAudio(samples(2560 + 3 * 1280 + 100)); });
  EXPECT_TRUE(models.encoderCalls.empty());
  EXPECT_EQ(finishTask(main, [&] { return manager->finish(); }), "hello world hello");
  ASSERT_EQ(models.encoderCalls.size(), 5u);
  // The padded rest: 1380 samples then zeros, so its last frame is silent.
  EXPECT_NEAR(models.encoderCalls[4].lastFeature, -16.635532f, 1e-4);
  EXPECT_GT(models.encoderCalls[3].lastFeature, -16.0f);

  // Nothing queued: finish only hands over the (now empty) text.
  EXPECT_EQ(finishTask(main, [&] { return manager->finish(); }), "");
  EXPECT_EQ(models.encoderCalls.size(), 5u);
}

TEST_F(StreamingEouAsrManagerTest, SilenceIsAppendedWithoutProcessingAndOddDurationsAddNothing) {
  auto manager = loaded();
  for (const double seconds : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 0.00001})
    finishTask(main, [&] { return manager->appendSilence(seconds); });
  EXPECT_EQ(finishTask(main, [&] { return manager->finish(); }), "");
  EXPECT_TRUE(models.encoderCalls.empty());
  finishTask(main, [&] { return manager->appendSilence(0.16); });  // 2560 zeros
  EXPECT_TRUE(models.encoderCalls.empty());
  process(*manager, 0);
  EXPECT_EQ(models.encoderCalls.size(), 1u);
}

TEST_F(StreamingEouAsrManagerTest, ResetStartsANewStream) {
  models.tokens = script({Chunk::hello, Chunk::endOfUtterance, Chunk::world});
  auto manager = loaded(0);
  feedChunks(*manager, 2);
  EXPECT_TRUE(manager->eouDetected());
  process(*manager, 100);
  finishTask(main, [&] { return manager->reset(); });
  EXPECT_FALSE(manager->eouDetected());
  models.decoderCalls.clear();
  process(*manager, 2560 - 100);  // the 100 samples before the reset are gone
  EXPECT_EQ(models.encoderCalls.size(), 2u);
  process(*manager, 100);
  ASSERT_EQ(models.encoderCalls.size(), 3u);
  EXPECT_EQ(models.encoderCalls[2].cacheLength, 0);              // fresh caches
  EXPECT_EQ(models.decoderCalls.front().target, kEouTestBlank);  // fresh decoder state
  EXPECT_EQ(models.decoderCalls.front().hidden, 0.0f);
  EXPECT_EQ(finishTask(main, [&] { return manager->finish(); }), "world");
}

TEST_F(StreamingEouAsrManagerTest, FailuresKeepTheAudioAndReportTheirCause) {
  StreamingEouAsrManager unloaded(main, runtime, {});
  try {
    finishTask(main, [&] { return unloaded.process(samples(2560)); });
    FAIL() << "processed without models";
  } catch (const asr::ASRException& error) {
    EXPECT_EQ(error.code(), asr::ASRError::notInitialized);
  }

  auto manager = loaded();
  models.failEncoder = true;
  EXPECT_THROW(process(*manager, 2560), foundation::ModelRuntimeException);
  // The failed chunk is still queued: the next call meets it again.
  models.failEncoder = false;
  process(*manager, 0);
  EXPECT_EQ(models.encoderCalls.size(), 2u);

  EXPECT_THROW(
      finishTask(main, [&] { return manager->loadModels(tavrin::testsupport::processSandbox() / "absent"); }),
      foundation::ModelRuntimeException);
}

// A graph of another export (here lengths as int64) fails to load, naming the file and
// the mismatch, before any audio reaches it.
TEST_F(StreamingEouAsrManagerTest, AModelOfAnotherContractFailsToLoadNamingTheMismatch) {
  const fs::path other = tavrin::testsupport::processSandbox() / "other-export";
  FakeEouModels::writeVocabulary(other);
  FakeEouModels otherModels;
  otherModels.addTo(runtime, other);
  using foundation::TensorElementType;
  runtime.addModel(other / "decoder.int8.onnx", {{{"targets", TensorElementType::int64, {1, 1}},
                                                  {"target_length", TensorElementType::int32, {1}},
                                                  {"h_in", TensorElementType::float32, {1, 1, 640}},
                                                  {"c_in", TensorElementType::float32, {1, 1, 640}}},
                                                 {{"decoder", TensorElementType::float32, {1, 640, 1}},
                                                  {"h_out", TensorElementType::float32, {1, 1, 640}},
                                                  {"c_out", TensorElementType::float32, {1, 1, 640}}},
                                                 [](auto, auto) {}});
  StreamingEouAsrManager manager(main, runtime, {});
  try {
    finishTask(main, [&] { return manager.loadModels(other); });
    FAIL() << "loaded a decoder of another contract";
  } catch (const asr::AsrModelsException& error) {
    EXPECT_EQ(error.code(), asr::AsrModelsError::loadingFailed);
    EXPECT_STREQ(error.what(),
                 "Failed to load ASR models: decoder.int8.onnx: input \"targets\" is int64, not int32");
  }
}

TEST_F(StreamingEouAsrManagerTest, DebugFeaturesAreKeptAndDumped) {
  auto manager = loaded(160, true);
  process(*manager, 2560 + 1280);
  const fs::path file = tavrin::testsupport::processSandbox() / "features.json";
  finishTask(main, [&] { return manager->dumpDebugFeatures(file); });
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto json = tavrin::foundation::parseJson(text);
  EXPECT_EQ(json["count"], 2 * 128 * 17);
  EXPECT_EQ(json["mel_features"].size(), 2u * 128u * 17u);
  EXPECT_NE(text.find('\n'), std::string::npos);
  const auto messages = log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Dumped 4352 features to " + file.string()),
            messages.end());
}

}  // namespace
}  // namespace vocalframe::eou
