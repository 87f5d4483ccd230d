// The voice activity detector on the published model, placed in a models folder as the
// repository would leave it: a synthesised phrase between known stretches of silence is
// found where sox measures it, by whole-audio segmentation and by streaming events; a
// tone, noise and silence give nothing.

#include <gtest/gtest.h>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "runtime/VirtualExecutor.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/ModelNames.h"
#include "speech/testing/ActorTasks.h"
#include "speech/testing/ExternalTools.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/vad/VadManager.h"

namespace vocalframe::platform::testing {
namespace {

namespace fs = std::filesystem;
using vocalframe::testing::finishTask;
using vocalframe::testing::quoted;
using vocalframe::testing::runTool;

constexpr double kLead = 1.0;               // seconds of silence before the phrase
constexpr double kTrail = 1.5;              // and after it
constexpr double kTolerance = 0.256 + 0.1;  // one chunk plus the padding

class VadEndToEndTest : public OnnxRuntimeTest {
 protected:
  void SetUp() override {
    OnnxRuntimeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    VOCALFRAME_REQUIRE_TOOL("espeak-ng");
    VOCALFRAME_REQUIRE_TOOL("sox");
    const fs::path published = depsFolder() / "models" / "silero_vad_v6.onnx";
    if (!fs::exists(published)) {
      if (vocalframe::testing::runningInCi()) FAIL() << published << " missing; run scripts/install-deps";
      GTEST_SKIP() << published << " missing; run scripts/install-deps";
    }
    const fs::path modelFolder = folder / "Models" / "silero-vad-onnx";
    fs::create_directories(modelFolder);
    fs::copy_file(published, modelFolder / foundation::ModelNames::VAD::sileroVadFile);
  }

  std::vector<float> raw(const fs::path& wav) {
    const fs::path file = fs::path(wav).replace_extension(".raw");
    runTool("sox " + quoted(wav) + " -r 16000 -c 1 -e floating-point -b 32 " + quoted(file));
    return vocalframe::testing::readRawFloats(file);
  }

  // The phrase without espeak's own quiet ends, between kLead and kTrail seconds of
  // silence; `spoken` is its sox-measured length.
  std::vector<float> phrase(double& spoken) {
    const fs::path said = folder / "said.wav";
    const fs::path trimmed = folder / "trimmed.wav";
    const fs::path padded = folder / "padded.wav";
    runTool("espeak-ng -s 150 -w " + quoted(said) + " 'The quick brown fox jumps over the lazy dog.'");
    runTool("sox " + quoted(said) + " -r 16000 " + quoted(trimmed) +
            " silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse");
    runTool("sox " + quoted(trimmed) + " " + quoted(padded) + " pad " + std::to_string(kLead) + " " +
            std::to_string(kTrail));
    spoken = std::stod(vocalframe::testing::toolOutput("soxi -D " + quoted(trimmed)));
    return raw(padded);
  }

  std::vector<float> made(const std::string& name, const std::string& synth) {
    const fs::path wav = folder / (name + ".wav");
    runTool("sox -R -n -r 16000 -c 1 " + quoted(wav) + " " + synth);
    return raw(wav);
  }

  // Start of the first event and end of the last one, in seconds.
  std::vector<vad::VadStreamEvent> streamEvents(vad::VadManager& manager, const std::vector<float>& audio) {
    vad::VadStreamState state = vad::VadStreamState::initial();
    std::vector<vad::VadStreamEvent> events;
    for (std::size_t start = 0; start < audio.size(); start += vad::kVadChunkSamples) {
      std::vector<float> chunk(
          audio.begin() + static_cast<std::ptrdiff_t>(start),
          audio.begin() + static_cast<std::ptrdiff_t>(std::min(audio.size(), start + 4096)));
      const auto result =
          finishTask(main, [&] { return manager.processStreamingChunk(chunk, state, {}, 3); });
      if (result.event) events.push_back(*result.event);
      state = result.state;
    }
    return events;
  }

  tavrin::runtime::VirtualExecutor main;
};

TEST_F(VadEndToEndTest, FindsThePhraseWhereSoxMeasuresItAndNothingInOtherSounds) {
  vocalframe::testing::FakeModelHub hub;  // never asked: the model is in place
  foundation::DownloadUtils downloads(hub, [](std::chrono::duration<double>) {});
  vad::VadManager manager(main, vad::VadConfig{});
  finishTask(main, [&] { return manager.loadModel({*runtime, downloads}, folder); });
  ASSERT_TRUE(manager.isAvailable());
  EXPECT_TRUE(hub.requests().empty());

  double spoken = 0.0;
  const std::vector<float> audio = phrase(spoken);
  const double speechEnd = kLead + spoken;
  const auto segments = finishTask(main, [&] { return manager.segmentSpeechInAudio(audio, {}); });
  ASSERT_FALSE(segments.empty());
  EXPECT_NEAR(segments.front().startTime, kLead, kTolerance);
  EXPECT_NEAR(segments.back().endTime, speechEnd, kTolerance);

  const auto events = streamEvents(manager, audio);
  ASSERT_GE(events.size(), 2u);
  EXPECT_TRUE(events.front().isStart());
  EXPECT_FALSE(events.back().isStart());
  EXPECT_NEAR(*events.front().time, kLead, kTolerance);
  EXPECT_NEAR(*events.back().time, speechEnd, kTolerance);

  for (const auto& [name, synth] :
       {std::pair{"tone", "synth 3 sine 440 vol 0.5"}, std::pair{"noise", "synth 3 whitenoise vol 0.3"},
        std::pair{"silence", "trim 0 3"}}) {
    const auto other = made(name, synth);
    EXPECT_TRUE(finishTask(main, [&] { return manager.segmentSpeechInAudio(other, {}); }).empty()) << name;
    EXPECT_TRUE(streamEvents(manager, other).empty()) << name;
  }
}

}  // namespace
}  // namespace vocalframe::platform::testing
