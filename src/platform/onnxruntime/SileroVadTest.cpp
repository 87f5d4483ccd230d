// The published voice-activity models run through our runtime on audio made by
// a speech synthesiser and by sox: speech scores high, a tone, noise and
// silence score low.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/onnxruntime/OnnxTestSupport.h"

namespace vocalframe::platform::testing {
namespace {

using foundation::TensorElementType;
using foundation::TensorInput;
using foundation::TensorOutput;

constexpr int64_t kFrame = 512;   // new samples per model call at 16 kHz
constexpr int64_t kContext = 64;  // samples of the previous frame that lead each call

bool haveTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command of fixed words and paths under the test's own folder.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

std::vector<float> readRaw(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<float> samples(std::filesystem::file_size(file) / sizeof(float));
  in.read(reinterpret_cast<char*>(samples.data()),
          static_cast<std::streamsize>(samples.size() * sizeof(float)));
  return samples;
}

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

class SileroVadTest : public OnnxRuntimeTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    OnnxRuntimeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    model = depsFolder() / "models" / GetParam();
    for (const char* tool : {"espeak-ng", "sox"}) {
      if (haveTool(tool)) continue;
      if (runningInCi()) FAIL() << tool << " missing; run scripts/install-deps";
      GTEST_SKIP() << tool << " missing; run scripts/install-deps";
    }
    if (!std::filesystem::exists(model)) {
      if (runningInCi()) FAIL() << model << " missing; run scripts/install-deps";
      GTEST_SKIP() << model << " missing; run scripts/install-deps";
    }
  }

  // Converts a sound made by `make` (writing to "$out") to 16 kHz mono float samples.
  std::vector<float> audio(const std::string& name, const std::string& make) {
    const auto made = folder / (name + ".wav");
    const auto raw = folder / (name + ".raw");
    run("out='" + made.string() + "'; " + make);
    run("sox '" + made.string() + "' -r 16000 -c 1 -e floating-point -b 32 '" + raw.string() + "'");
    return readRaw(raw);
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

INSTANTIATE_TEST_SUITE_P(PublishedModels, SileroVadTest,
                         ::testing::Values("silero_vad_v5.onnx", "silero_vad_v6.onnx"),
                         [](const auto& info) { return std::string(info.param).substr(0, 13); });

}  // namespace
}  // namespace vocalframe::platform::testing
