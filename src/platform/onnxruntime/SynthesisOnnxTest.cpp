// Synthesis on the real ONNX Runtime with tiny stand-in models: chunked text becomes a
// WAV file that soxi reads, a voice is cloned from an espeak-ng recording, and the
// encoder's limits hold (1 s, 30 s, 375 frames cut to 250).

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinySynthesisModels.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsManager.h"
#include "speech/testing/ExternalTools.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/FakeSynthesisRepository.h"

namespace vocalframe::platform::testing {
namespace {

namespace fs = std::filesystem;
using synthesis::PocketTtsManager;
using vocalframe::testing::quoted;

class SynthesisOnnxTest : public OnnxRuntimeTest {
 protected:
  void SetUp() override {
    OnnxRuntimeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    repository = folder / "cache" / "Models" / "pocket-tts";
    vocalframe::testing::writeFakeSynthesisRepository(repository);
    writeTinyCondStep(repository / "cond_step.onnx");
    // Voice rows, text and frames share the positions: end of speech after position 30.
    writeTinyFlowLMStep(repository / "flowlm_step.onnx", 30.0f);
    writeTinyFlowDecoder(repository / "flow_decoder.onnx", 0.25f);
    writeTinyMimiDecoder(repository / "mimi_decoder_v2.onnx");
    fs::create_directories(repository / "mimi_encoder");
    writeTinyMimiEncoder(repository / "mimi_encoder" / "mimi_encoder.onnx");
    manager = std::make_unique<PocketTtsManager>(synthesis::PocketTtsModelSources{*runtime, downloads},
                                                 folder / "cache");
  }

  fs::path repository;
  vocalframe::testing::FakeModelHub hub;
  foundation::DownloadUtils downloads{hub, [](auto) {}};
  std::unique_ptr<PocketTtsManager> manager;
};

TEST_F(SynthesisOnnxTest, ChunkedTextBecomesAWavFileThatSoxiReads) {
  VOCALFRAME_REQUIRE_TOOL("soxi");
  manager->initialize();
  const std::string text =
      "The first sentence of this text is long enough to fill a chunk. And the second one follows it here!";
  // A voice of two rows keeps the model calls few (each one moves the 24 MB of caches).
  const synthesis::PocketTtsVoiceData voice{std::vector<float>(2 * 1024, 0.5f), 2};
  const std::vector<std::uint8_t> audio = manager->synthesizeWithVoiceData(text, voice);
  const fs::path wav = folder / "speech.wav";
  vocalframe::testing::writeWholeFile(wav, std::string(audio.begin(), audio.end()));
  EXPECT_EQ(vocalframe::testing::toolOutput("soxi -r " + quoted(wav)), "24000");
  EXPECT_EQ(vocalframe::testing::toolOutput("soxi -c " + quoted(wav)), "1");
  // Two chunks of five words or more; each prefill passes position 30 (two voice rows and
  // over 28 tokens), so each ends at step 0 and decodes three frames.
  EXPECT_EQ(vocalframe::testing::toolOutput("soxi -s " + quoted(wav)), std::to_string(2 * 3 * 1920));
  EXPECT_TRUE(hub.requests().empty());
}

TEST_F(SynthesisOnnxTest, ClonesAVoiceFromARecordingWithinItsLimits) {
  VOCALFRAME_REQUIRE_TOOL("espeak-ng");
  const fs::path speech = folder / "speech.wav";
  vocalframe::testing::runTool("espeak-ng -w " + quoted(speech) +
                               " 'This recording lends the synthesizer its voice.'");
  const auto voice = manager->cloneVoiceFromFile(speech);
  EXPECT_GE(voice.promptLength, 13);
  EXPECT_EQ(voice.audioPrompt.size(), static_cast<std::size_t>(voice.promptLength) * 1024);
  const fs::path voiceFile = folder / "voice.bin";
  manager->saveVoice(voice, voiceFile);
  EXPECT_EQ(manager->loadVoice(voiceFile), voice);

  const fs::path word = folder / "word.wav";
  vocalframe::testing::runTool("espeak-ng -w " + quoted(word) + " 'hi'");
  EXPECT_THROW(manager->cloneVoiceFromFile(word), synthesis::PocketTTSException);
  EXPECT_EQ(manager->cloneVoiceFromSamples(std::vector<float>(720000, 0.1f)).promptLength, 250);
  EXPECT_THROW(manager->cloneVoiceFromSamples(std::vector<float>(720001)), synthesis::PocketTTSException);
  // A cloned voice speaks like a stock one.
  manager->initialize();
  EXPECT_FALSE(manager->synthesizeWithVoiceData("Hello there.", voice).empty());
}

}  // namespace
}  // namespace vocalframe::platform::testing
