// Synthesis on the real ONNX Runtime with tiny graphs in the public export's contract:
// chunked text becomes a WAV file that soxi reads, states start and carry as the
// exporter declares them (fixed size-0 states, outputs of a free length), a graph with a
// wrong state name or oversized states is refused when it loads, a graph that returns
// two rows where one was asked for is refused by name, and so is one that gives a NaN or an
// infinity, a voice is cloned from an espeak-ng recording, and the encoder's limits hold (1 s,
// 30 s, 375 frames cut to 250).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>

#include "platform/onnxruntime/OnnxGraph.h"
#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinySynthesisModels.h"
#include "speech/foundation/ModelRuntime.h"
#include "speech/synthesis/GraphState.h"
#include "speech/synthesis/MimiDecoder.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsManager.h"
#include "speech/synthesis/SynthesisArrays.h"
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

// As exported: "current_end" and a 1×1 convolution's "previous" have a fixed length of
// 0, and the convolutions' state outputs declare a free length. They start as zeros of
// their declared shapes and carry the decoder's last frames from call to call.
TEST_F(SynthesisOnnxTest, StatesStartAndCarryAsTheExporterDeclaresThem) {
  const fs::path onnx = repository / "onnx";
  foundation::MLModel textModel(runtime->loadModel(onnx / "flow_lm_main.onnx", {}));
  synthesis::GraphState text(textModel);
  EXPECT_EQ(text.array("state_1").shape(), std::vector<int64_t>{0});
  const auto nothing = synthesis::PocketTtsSynthesizer::makeFloatArray({1, 0, 1024});
  const auto frame = synthesis::PocketTtsSynthesizer::makeFloatArray({1, 1, 32});
  for (int call = 0; call < 2; ++call)
    text.run(textModel, {{"sequence", frame}, {"text_embeddings", nothing}}, "flow_lm_main");
  EXPECT_EQ(text.array("state_2").data<int64_t>()[0], 2);
  EXPECT_EQ(text.array("state_1").shape(), std::vector<int64_t>{0});

  foundation::MLModel decoder(runtime->loadModel(onnx / "mimi_decoder.onnx", {}));
  synthesis::GraphState mimi(decoder);
  EXPECT_EQ(mimi.array("state_2").shape(), (std::vector<int64_t>{1, 512, 0}));
  for (int latent = 1; latent <= 8; ++latent) {
    const std::vector<float> values(32, static_cast<float>(latent));
    EXPECT_EQ(synthesis::PocketTtsSynthesizer::runMimiDecoder(values, mimi, decoder).size(), 1920u);
  }
  // The last six latents, oldest first, in the buffer's first channel.
  const auto buffer = synthesis::PocketTtsSynthesizer::floatsFromMultiArray(mimi.array("state_0"), 512 * 6);
  EXPECT_EQ(std::vector<float>(buffer.begin(), buffer.begin() + 6), (std::vector<float>{3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(mimi.array("state_1").data<int64_t>()[0], 8);
  EXPECT_EQ(mimi.array("state_2").shape(), (std::vector<int64_t>{1, 512, 0}));
}

// A state output whose free length comes back other than its input's fixed one fails
// at the first frame with the graph's name, not inside the runtime a frame later.
TEST_F(SynthesisOnnxTest, AStateOutputOfAnotherLengthFailsAtTheFirstFrame) {
  writeTinyMimiDecoder(repository / "onnx" / "mimi_decoder.onnx", -1, 5);
  manager->initialize();
  const synthesis::PocketTtsVoiceData voice{std::vector<float>(2 * 1024, 0.5f), 2};
  try {
    manager->synthesizeWithVoiceData("Hello there.", voice);
    ADD_FAILURE() << "synthesized with a state of another length";
  } catch (const synthesis::PocketTTSException& error) {
    EXPECT_EQ(error.code(), synthesis::PocketTTSError::contractMismatch);
    EXPECT_EQ(
        error.message(),
        "mimi_decoder: state output \"out_state_0\" came back as [1, 512, 5], but \"state_0\" takes [1, 512, "
        "6]");
  }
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
  // Declared sizes past the cap are refused as the runtime loads the graph, before anything
  // is zero-filled.
  writeTinySynthesisGraphs(repository, 30.0f, 0.25f);
  const fs::path main = repository / "onnx/flow_lm_main.onnx";
  writeTinyFlowLmMain(main, 30.0f);
  onnxgraph::editModel(main, [](onnx::ModelProto& model) {
    for (const char* name : {"state_3", "out_state_3"})
      onnxgraph::declaredTensor(*model.mutable_graph(), name)
          .mutable_shape()
          ->mutable_dim(2)
          ->set_dim_value(1000000);
  });
  PocketTtsManager oversized(synthesis::PocketTtsModelSources{*runtime, downloads}, folder / "cache");
  try {
    oversized.initialize();
    ADD_FAILURE() << "a graph past the cap loaded";
  } catch (const foundation::ModelRuntimeException& error) {
    EXPECT_EQ(error.code(), foundation::ModelRuntimeError::outputsTooLarge);
    EXPECT_THAT(error.what(),
                ::testing::HasSubstr("onnx/flow_lm_main.onnx: \"out_state_3\" of shape [2, 1, "
                                     "1000000, 16, 64] takes the graph's arrays past the 1024 MiB "
                                     "a graph may declare"));
  }
  EXPECT_TRUE(hub.requests().empty());
}

// Each call asks its graph for one row; an output that holds two is refused with its name
// and shape, never cut to its first row: as the graph loads when it declares the rows, and
// at the call when it leaves them free (as the published flow net leaves its batch).
TEST_F(SynthesisOnnxTest, AGraphThatReturnsTwoRowsIsRefusedByName) {
  struct Case {
    std::string file;
    std::string output;
    int64_t declaredRows;
    std::string message;
  };
  const Case cases[] = {
      {"onnx/flow_lm_flow.onnx", "flow_dir", -1,
       "flow_lm_flow: output \"flow_dir\" came back as [2, 32], not the [1, 32] asked for"},
      {"onnx/flow_lm_flow.onnx", "flow_dir", 2,
       "onnx/flow_lm_flow.onnx: output \"flow_dir\" has shape [2, 32], not [1, 32]"},
      {"onnx/flow_lm_main.onnx", "conditioning", -1,
       "flow_lm_main: output \"conditioning\" came back as [2, 1024], not the [1, 1024] asked for"},
      {"onnx/flow_lm_main.onnx", "eos_logit", -1,
       "flow_lm_main: output \"eos_logit\" came back as [2, 1], not the [1, 1] asked for"},
      {"onnx/text_conditioner.onnx", "embeddings", -1,
       "text_conditioner: output \"embeddings\" came back as [2, 21, 1024], not the [1, 21, 1024] asked for"},
      {"onnx/mimi_decoder.onnx", "audio_frame", -1,
       "mimi_decoder: output \"audio_frame\" came back as [2, 1, 1920], not the [1, 1, 1920] asked for"},
      {"onnx/mimi_decoder.onnx", "audio_frame", 2,
       "onnx/mimi_decoder.onnx: output \"audio_frame\" has shape [2, 1, ?], not [1, 1, 1920]"},
      {"onnx/mimi_encoder.onnx", "latents", -1,
       "mimi_encoder: output \"latents\" came back as [2, 25, 1024], not the [1, ?, 1024] asked for"},
  };
  const synthesis::PocketTtsVoiceData voice{std::vector<float>(2 * 1024, 0.5f), 2};
  for (const Case& c : cases) {
    writeTinySynthesisGraphs(repository, 30.0f, 0.25f);
    writeTinyMimiEncoder(repository / "onnx" / "mimi_encoder.onnx");
    stackOutputTwice(repository / c.file, c.output, c.declaredRows);
    PocketTtsManager fresh(synthesis::PocketTtsModelSources{*runtime, downloads}, folder / "cache");
    try {
      fresh.initialize();
      fresh.cloneVoiceFromSamples(std::vector<float>(2 * 24000, 0.1f));
      fresh.synthesizeWithVoiceData("Hello there.", voice);
      ADD_FAILURE() << c.output << " of two rows was taken";
    } catch (const synthesis::PocketTTSException& error) {
      EXPECT_EQ(error.code(), synthesis::PocketTTSError::contractMismatch) << c.output;
      EXPECT_EQ(error.message(), c.message);
    } catch (const std::exception& error) {
      ADD_FAILURE() << c.output << ": " << error.what();
    }
  }
  EXPECT_TRUE(hub.requests().empty());
}

// One value that is not finite in the first frame of the audio decoder or the flow net would
// turn every later sample into full scale through the filters: the call fails with the step
// and its output named, and gives no sound.
TEST_F(SynthesisOnnxTest, AStepThatGivesANaNOrAnInfinityIsRefusedByName) {
  struct Case {
    std::string file;
    std::string output;
    int64_t lastAxis;
    float value;
    std::string message;
  };
  const Case cases[] = {
      {"onnx/mimi_decoder.onnx", "audio_frame", 1920, std::numeric_limits<float>::quiet_NaN(),
       "mimi_decoder: output \"audio_frame\" holds a NaN or an infinity"},
      {"onnx/mimi_decoder.onnx", "audio_frame", 1920, -std::numeric_limits<float>::infinity(),
       "mimi_decoder: output \"audio_frame\" holds a NaN or an infinity"},
      {"onnx/flow_lm_flow.onnx", "flow_dir", 32, std::numeric_limits<float>::quiet_NaN(),
       "flow_lm_flow: output \"flow_dir\" holds a NaN or an infinity"},
  };
  const synthesis::PocketTtsVoiceData voice{std::vector<float>(2 * 1024, 0.5f), 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + std::to_string(c.value));
    writeTinySynthesisGraphs(repository, 30.0f, 0.25f);
    onnxgraph::spoilOutput(repository / c.file, c.output, c.value, c.lastAxis);
    PocketTtsManager fresh(synthesis::PocketTtsModelSources{*runtime, downloads}, folder / "cache");
    fresh.initialize();
    try {
      const auto audio = fresh.synthesizeWithVoiceData("Hello there.", voice);
      ADD_FAILURE() << "synthesized " << audio.size() << " bytes";
    } catch (const synthesis::PocketTTSException& error) {
      EXPECT_EQ(error.code(), synthesis::PocketTTSError::nonFiniteOutput) << error.what();
      EXPECT_EQ(error.message(), c.message);
    }
  }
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
