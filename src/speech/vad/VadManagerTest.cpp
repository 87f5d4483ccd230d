#include "speech/vad/VadManager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/ModelRegistry.h"
#include "speech/testing/ActorTasks.h"
#include "speech/testing/FakeModelHub.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::vad {
namespace {

namespace fs = std::filesystem;
using foundation::TensorElementType;
using vocalframe::testing::finishTask;
constexpr auto kVadF32 = TensorElementType::float32;

// A stand-in for the published model: the probability of a window is the largest of its
// new samples, the state grows by one per window, and every window is kept.
class VadManagerTest : public ::testing::Test {
 protected:
  void addModel(const fs::path& file) {
    runtime.addModel(file, {{{"input", kVadF32, {1, 576}},
                             {"state", kVadF32, {2, 1, 128}},
                             {"sr", TensorElementType::int64, {}}},
                            {{"output", kVadF32, {1, 1}}, {"stateN", kVadF32, {2, 1, 128}}},
                            [this](auto in, auto out) {
                              const auto* window = static_cast<const float*>(in[0].data);
                              const auto* state = static_cast<const float*>(in[1].data);
                              windows.emplace_back(window, window + 576);
                              if (failing) throw std::runtime_error("model exploded");
                              *static_cast<float*>(out[0].data) =
                                  *std::max_element(window + 64, window + 576);
                              for (int i = 0; i < 256; ++i)
                                static_cast<float*>(out[1].data)[i] = state[i] + 1.0f;
                            }});
  }
  void TearDown() override { foundation::ModelRegistry::setBaseURLOverride(std::nullopt); }
  std::unique_ptr<VadManager> withModel() {
    addModel("vad.onnx");
    return std::make_unique<VadManager>(main, VadConfig{}, SileroChunkAdapter::load(runtime, "vad.onnx"));
  }

  tavrin::runtime::VirtualExecutor main;
  foundation::FakeModelRuntime runtime;
  std::vector<std::vector<float>> windows;
  bool failing = false;
};

TEST_F(VadManagerTest, AudioIsCutIntoChunksThatCarryStateAndContext) {
  auto vad = withModel();
  std::vector<float> samples(4097);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) / 8192.0f;
  const auto results = finishTask(main, [&] { return vad->process(samples); });
  ASSERT_EQ(results.size(), 2u);
  ASSERT_EQ(windows.size(), 16u);
  // The first chunk is led by 64 zeros; the second by the first one's last 64 samples.
  EXPECT_EQ(std::vector<float>(windows[0].begin(), windows[0].begin() + 64), std::vector<float>(64, 0.0f));
  EXPECT_EQ(std::vector<float>(windows[8].begin(), windows[8].begin() + 64),
            std::vector<float>(samples.begin() + 4032, samples.begin() + 4096));
  // The second chunk is its one sample repeated 4096 times.
  for (std::size_t w = 8; w < 16; ++w) {
    EXPECT_TRUE(
        std::all_of(windows[w].begin() + 64, windows[w].end(), [&](float v) { return v == samples[4096]; }));
  }
  EXPECT_EQ(results[0].outputState.hiddenState[0], 8.0f);
  EXPECT_EQ(results[1].outputState.cellState[0], 16.0f);
  EXPECT_EQ(results[1].outputState.context, std::vector<float>(64, samples[4096]));
  EXPECT_FLOAT_EQ(results[0].probability, samples[4095]);
  EXPECT_TRUE(finishTask(main, [&] { return vad->process({}); }).empty());

  // A buffer already at 16 kHz mono float gives the same chunks as its samples.
  windows.clear();
  const auto buffered = finishTask(
      main, [&] { return vad->processBuffer(foundation::AudioPCMBuffer::withFloatSamples({}, samples)); });
  ASSERT_EQ(buffered.size(), 2u);
  EXPECT_EQ(buffered[1].probability, results[1].probability);
  EXPECT_EQ(windows.size(), 16u);
}

TEST_F(VadManagerTest, ShortChunksRepeatTheirLastSampleAndTheThresholdIsInclusive) {
  auto vad = withModel();
  std::vector<float> chunk(100, 0.1f);
  chunk.back() = 0.85f;
  const auto result = finishTask(main, [&] { return vad->processChunk(chunk, std::nullopt); });
  EXPECT_FLOAT_EQ(result.probability, 0.85f);
  EXPECT_TRUE(result.isVoiceActive);
  EXPECT_EQ(std::count(windows[7].begin() + 64, windows[7].end(), 0.85f), 512);
  EXPECT_EQ(result.outputState.context, std::vector<float>(64, 0.85f));
  EXPECT_GE(result.processingTime, 0.0);
}

TEST_F(VadManagerTest, FailuresAreTyped) {
  VadManager empty(main, VadConfig{});
  EXPECT_FALSE(empty.isAvailable());
  try {
    finishTask(main, [&] { return empty.processChunk({0.0f}, std::nullopt); });
    FAIL() << "ran without a model";
  } catch (const VadException& error) {
    EXPECT_EQ(error.code(), VadError::notInitialized);
    EXPECT_STREQ(error.what(), "VAD system not initialized");
  }
  auto vad = withModel();
  failing = true;
  try {
    finishTask(main, [&] { return vad->process(std::vector<float>(5000, 0.0f)); });
    FAIL() << "a failing model gave results";
  } catch (const VadException& error) {
    EXPECT_EQ(error.code(), VadError::modelProcessingFailed);
    EXPECT_STREQ(error.what(), "Model processing failed: model exploded");
  }
}

TEST_F(VadManagerTest, StreamingChunksReportStartAndEnd) {
  auto vad = withModel();
  VadStreamState state = VadStreamState::initial();
  std::vector<std::optional<VadStreamEvent>> events;
  for (const float level : {0.0f, 0.0f, 0.9f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f}) {
    const auto result = finishTask(
        main, [&] { return vad->processStreamingChunk(std::vector<float>(4096, level), state, {}, 2); });
    events.push_back(result.event);
    state = result.state;
  }
  ASSERT_TRUE(events[2]);
  EXPECT_EQ(*events[2], (VadStreamEvent{VadStreamEvent::Kind::speechStart, 6592, 0.41}));
  ASSERT_TRUE(events[7]);
  EXPECT_EQ(events[7]->sampleIndex, 4 * 4096 + 1600);
  EXPECT_EQ(state.modelState.hiddenState[0], 64.0f);  // eight chunks of eight windows
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.has_value(); }), 2);

  const auto segments = finishTask(main, [&] {
    std::vector<float> audio(4096 * 10, 0.0f);
    std::fill(audio.begin() + 4096 * 3, audio.end(), 0.9f);
    return vad->segmentSpeechInAudio(audio, {});
  });
  EXPECT_EQ(segments, (std::vector<VadSegment>{{10688.0 / 16000, 40960.0 / 16000}}));
}

// The model the app installs is loaded unless one was placed in the models folder; nothing
// is fetched, and a missing or refused file reaches the caller.
TEST_F(VadManagerTest, LoadsAPlacedModelOrElseTheInstalledOne) {
  const fs::path base = tavrin::testsupport::processSandbox() / "vad-base";
  const fs::path placed = base / "Models" / "silero-vad-onnx" / foundation::ModelNames::VAD::sileroVadFile;
  const fs::path installed = tavrin::testsupport::processSandbox() / "deps" / "models" / "silero_vad_v6.onnx";
  vocalframe::testing::FakeModelHub hub;
  foundation::DownloadUtils downloads(hub, [](std::chrono::duration<double>) {});
  const auto load = [&](const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "graph";
    addModel(file);
    VadManager vad(main, VadConfig{});
    finishTask(main, [&] { return vad.loadModel({runtime, downloads}, base, installed); });
    EXPECT_TRUE(vad.isAvailable());
  };
  load(installed);
  EXPECT_TRUE(runtime.optionsUsedFor(installed).has_value());
  EXPECT_FALSE(runtime.optionsUsedFor(placed).has_value());
  load(placed);
  EXPECT_TRUE(runtime.optionsUsedFor(placed).has_value());
  EXPECT_TRUE(hub.requests().empty());

  runtime.refuseModel(placed);
  VadManager refused(main, VadConfig{});
  EXPECT_THROW(finishTask(main,
                          [&] {
                            return refused.loadModel({runtime, downloads}, base, installed);
                          }),
               foundation::ModelRuntimeException);
  EXPECT_FALSE(refused.isAvailable());
  fs::remove(placed);
  fs::remove(installed);
  VadManager missing(main, VadConfig{});
  EXPECT_THROW(finishTask(main,
                          [&] {
                            return missing.loadModel({runtime, downloads}, base, installed);
                          }),
               VadException);
  EXPECT_TRUE(hub.requests().empty());
}

}  // namespace
}  // namespace vocalframe::vad
