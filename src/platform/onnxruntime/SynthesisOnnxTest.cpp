// Synthesis on the real ONNX Runtime with tiny graphs in the public export's contract:
// chunked text becomes a WAV file that soxi reads, a graph with a wrong state name is
// refused when it loads, a voice is cloned from an espeak-ng recording, and the
// encoder's limits hold (1 s, 30 s, 375 frames cut to 250).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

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
    vocalframe::testing::writeSynthesisData(repository);
    // Voice rows, text and frames share the positions: end of speech after position 30.
    writeTinySynthesisGraphs(repository, 30.0f, 0.25f);
    writeTinyMimiEncoder(repository / "onnx" / "mimi_encoder.onnx");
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
  // A voice of two rows keeps the positions few.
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

TEST_F(SynthesisOnnxTest, AGraphWithAWrongStateNameIsRefusedWhenItLoads) {
  struct Case {
    std::string file;
    std::function<void(const fs::path&)> write;
    std::string message;
  };
  const Case cases[] = {
      {"onnx/flow_lm_main.onnx", [](const fs::path& file) { writeTinyFlowLmMain(file, 30.0f, 5); },
       "onnx/flow_lm_main.onnx has no output \"out_state_5\" for its state input \"state_5\""},
      {"onnx/mimi_decoder.onnx", [](const fs::path& file) { writeTinyMimiDecoder(file, 1); },
       "onnx/mimi_decoder.onnx has an input \"state1\" that no caller feeds"},
  };
  for (const Case& c : cases) {
    writeTinySynthesisGraphs(repository, 30.0f, 0.25f);
    c.write(repository / c.file);
    PocketTtsManager fresh(synthesis::PocketTtsModelSources{*runtime, downloads}, folder / "cache");
    try {
      fresh.initialize();
      ADD_FAILURE() << c.file;
    } catch (const synthesis::PocketTTSException& error) {
      EXPECT_EQ(error.code(), synthesis::PocketTTSError::contractMismatch) << c.file;
      EXPECT_EQ(error.message(), c.message);
    }
  }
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
