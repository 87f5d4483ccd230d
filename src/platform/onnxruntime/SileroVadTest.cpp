// The published voice-activity models run through our runtime on audio made by
// a speech synthesiser and by sox: speech scores high, a tone, noise and
// silence score low.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "speech/testing/ExternalTools.h"
#include "speech/vad/SileroChunkAdapter.h"

namespace vocalframe::platform::testing {
namespace {

using foundation::TensorElementType;
using foundation::TensorInput;
using foundation::TensorOutput;

constexpr int64_t kFrame = 512;   // new samples per model call at 16 kHz
constexpr int64_t kContext = 64;  // samples of the previous frame that lead each call

// Speech probability of every whole frame, with the recurrent state carried and
// each frame led by the last samples of the one before (silence for the first).
std::vector<float> frameScores(foundation::LoadedModel& model, const std::vector<float>& audio) {
  std::vector<float> state(2 * 128, 0.0f), nextState(2 * 128);
  const std::vector<int64_t> rate = {16000};
  std::vector<float> padded(kContext, 0.0f);
  padded.insert(padded.end(), audio.begin(), audio.end());
  std::vector<float> scores;
  for (std::size_t start = 0; start + kContext + kFrame <= padded.size(); start += kFrame) {
    float probability = -1.0f;
    const TensorInput inputs[] = {
        {"input",
         TensorElementType::float32,
         {1, kContext + kFrame},
         padded.data() + start,
         (kContext + kFrame) * sizeof(float)},
        {"state", TensorElementType::float32, {2, 1, 128}, state.data(), state.size() * sizeof(float)},
        {"sr", TensorElementType::int64, {}, rate.data(), sizeof(int64_t)}};
    const TensorOutput outputs[] = {
        {"output", TensorElementType::float32, {1, 1}, &probability, sizeof(float)},
        {"stateN",
         TensorElementType::float32,
         {2, 1, 128},
         nextState.data(),
         nextState.size() * sizeof(float)}};
    model.run(inputs, outputs);
    state.swap(nextState);
    scores.push_back(probability);
  }
  return scores;
}

// Speech probability of every 4096-sample chunk through the chunk adapter, each
// chunk led by the last 64 samples of the one before (silence for the first).
std::vector<float> chunkScores(vad::SileroChunkAdapter& adapter, const std::vector<float>& audio) {
  constexpr std::size_t kChunk = vad::SileroChunkAdapter::kChunkSamples;
  std::array<float, vad::SileroChunkAdapter::kStateSize> hidden{}, cell{};
  std::vector<float> input(kContext, 0.0f);
  std::vector<float> scores;
  for (std::size_t start = 0; start < audio.size(); start += kChunk) {
    const auto end = audio.begin() + static_cast<std::ptrdiff_t>(std::min(start + kChunk, audio.size()));
    input.resize(kContext);
    input.insert(input.end(), audio.begin() + static_cast<std::ptrdiff_t>(start), end);
    scores.push_back(adapter.predict(input, hidden, cell));
    std::copy(input.end() - kContext, input.end(), input.begin());
  }
  return scores;
}

class SileroVadTest : public OnnxRuntimeTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    OnnxRuntimeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    model = depsFolder() / "models" / GetParam();
    VOCALFRAME_REQUIRE_TOOL("espeak-ng");
    VOCALFRAME_REQUIRE_TOOL("sox");
    if (!std::filesystem::exists(model)) {
      if (vocalframe::testing::runningInCi()) FAIL() << model << " missing; run scripts/install-deps";
      GTEST_SKIP() << model << " missing; run scripts/install-deps";
    }
  }

  // Converts a sound made by `make` (writing to "$out") to 16 kHz mono float samples.
  std::vector<float> audio(const std::string& name, const std::string& make) {
    const auto made = folder / (name + ".wav");
    const auto raw = folder / (name + ".raw");
    vocalframe::testing::runTool("out=" + vocalframe::testing::quoted(made) + "; " + make);
    vocalframe::testing::runTool("sox " + vocalframe::testing::quoted(made) +
                                 " -r 16000 -c 1 -e floating-point -b 32 " +
                                 vocalframe::testing::quoted(raw));
    return vocalframe::testing::readRawFloats(raw);
  }

  std::filesystem::path model;
};

TEST_P(SileroVadTest, SpeechScoresHighAndOtherSoundsLow) {
  auto vad = runtime->loadModel(model, {.intraOpThreads = 1});
  auto speech = frameScores(*vad, audio("speech",
                                        "espeak-ng -s 150 -w \"$out\" "
                                        "'The quick brown fox jumps over the lazy dog. "
                                        "She sells sea shells by the sea shore.'"));
  ASSERT_GT(speech.size(), 50u);
  const auto voiced = std::count_if(speech.begin(), speech.end(), [](float p) { return p > 0.5f; });
  EXPECT_GT(voiced * 2, static_cast<long>(speech.size())) << voiced << " of " << speech.size() << " frames";

  struct Case {
    const char* name;
    const char* make;
  };
  for (const Case& c : {Case{"tone", "sox -n -r 16000 -c 1 \"$out\" synth 3 sine 440 vol 0.5"},
                        Case{"noise", "sox -R -n -r 16000 -c 1 \"$out\" synth 3 whitenoise vol 0.3"},
                        Case{"silence", "sox -n -r 16000 -c 1 \"$out\" trim 0 3"}}) {
    auto scores = frameScores(*vad, audio(c.name, c.make));
    ASSERT_FALSE(scores.empty()) << c.name;
    EXPECT_LT(*std::max_element(scores.begin(), scores.end()), 0.2f) << c.name;
  }
}

// The detector scores 256 ms chunks: each is the loudest of its eight model
// windows, the same windows with the same carried state as above.
TEST_P(SileroVadTest, ChunkAdapterScoresEachChunkAsItsLoudestWindow) {
  auto frameModel = runtime->loadModel(model, {.intraOpThreads = 1});
  auto adapter = vad::SileroChunkAdapter::load(*runtime, model);
  const auto speech = audio("speech",
                            "espeak-ng -s 150 -w \"$out\" "
                            "'The quick brown fox jumps over the lazy dog. "
                            "She sells sea shells by the sea shore.'");
  const auto frames = frameScores(*frameModel, speech);
  const auto chunks = chunkScores(*adapter, speech);
  ASSERT_EQ(chunks.size(), (speech.size() + 4095) / 4096);
  for (std::size_t chunk = 0; (chunk + 1) * 8 <= frames.size(); ++chunk)
    EXPECT_NEAR(chunks[chunk], *std::max_element(frames.begin() + chunk * 8, frames.begin() + chunk * 8 + 8),
                1e-5f)
        << "chunk " << chunk;
  const auto voiced = std::count_if(chunks.begin(), chunks.end(), [](float p) { return p >= 0.5f; });
  EXPECT_GT(voiced * 3, static_cast<long>(chunks.size()) * 2)
      << voiced << " of " << chunks.size() << " chunks";

  for (const char* make : {"sox -n -r 16000 -c 1 \"$out\" synth 3 sine 440 vol 0.5",
                           "sox -R -n -r 16000 -c 1 \"$out\" synth 3 whitenoise vol 0.3",
                           "sox -n -r 16000 -c 1 \"$out\" trim 0 3"}) {
    const auto scores = chunkScores(*adapter, audio("other", make));
    ASSERT_EQ(scores.size(), 12u) << make;
    EXPECT_LT(*std::max_element(scores.begin(), scores.end()), 0.2f) << make;
  }
}

INSTANTIATE_TEST_SUITE_P(PublishedModels, SileroVadTest,
                         ::testing::Values("silero_vad_v5.onnx", "silero_vad_v6.onnx"),
                         [](const auto& info) { return std::string(info.param).substr(0, 13); });

}  // namespace
}  // namespace vocalframe::platform::testing
