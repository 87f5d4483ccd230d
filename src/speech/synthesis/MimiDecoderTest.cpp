#include "speech/synthesis/MimiDecoder.h"

#include <gtest/gtest.h>

#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/SynthesisArrays.h"
#include "speech/testing/FakeSynthesisModels.h"

namespace vocalframe::synthesis::PocketTtsSynthesizer {
namespace {

struct Decoder {
  explicit Decoder(testing::FakeSynthesisScript script = {}) : fakes(runtime, "repo", std::move(script)) {}

  foundation::FakeModelRuntime runtime;
  testing::FakeSynthesisModels fakes;
  foundation::MLModel model{runtime.loadModel("repo/onnx/mimi_decoder.onnx", {})};
};

TEST(MimiDecoderTest, DecodesALatentAndCarriesTheStateFromCallToCall) {
  Decoder decoder;
  GraphState state(decoder.model);
  std::vector<float> latent(32, 0.0f);
  latent[0] = 0.75f;
  EXPECT_EQ(runMimiDecoder(latent, state, decoder.model), std::vector<float>(1920, 0.75f));
  runMimiDecoder(latent, state, decoder.model);
  runMimiDecoder(latent, state, decoder.model);
  EXPECT_EQ(floatsFromMultiArray(state.array("state_0"), 1), std::vector<float>{3});
  EXPECT_EQ(state.array("state_1").data<int64_t>()[0], 3);
}

TEST(MimiDecoderTest, MissingOutputsNameWhatIsMissing) {
  struct Case {
    std::string omitted;
    std::string message;
  };
  const Case cases[] = {{"audio_frame", "Missing Mimi audio output"},
                        {"out_state_1", "Missing mimi_decoder state output: out_state_1"}};
  for (const Case& c : cases) {
    testing::FakeSynthesisScript script;
    script.omittedOutputs = {c.omitted};
    Decoder decoder(script);
    GraphState state(decoder.model);
    try {
      runMimiDecoder(std::vector<float>(32), state, decoder.model);
      ADD_FAILURE() << c.omitted;
    } catch (const PocketTTSException& error) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

// One latent decodes to one frame: an output of another length is refused with its size,
// never cut to a frame nor padded to one.
TEST(MimiDecoderTest, AnAudioOutputOfAnotherLengthThanAFrameIsRefusedWithItsSize) {
  struct Case {
    int64_t samples;
    std::string message;
  };
  const Case cases[] = {
      {1919,
       "mimi_decoder: output \"audio_frame\" came back as [1, 1, 1919], not the [1, 1, 1920] asked for"},
      {1921,
       "mimi_decoder: output \"audio_frame\" came back as [1, 1, 1921], not the [1, 1, 1920] asked for"},
      {4 * 1920,
       "mimi_decoder: output \"audio_frame\" came back as [1, 1, 7680], not the [1, 1, 1920] asked for"},
  };
  for (const Case& c : cases) {
    testing::FakeSynthesisScript script;
    script.mimiSamples = c.samples;
    Decoder decoder(script);
    GraphState state(decoder.model);
    try {
      runMimiDecoder(std::vector<float>(32), state, decoder.model);
      ADD_FAILURE() << c.samples << " samples were taken";
    } catch (const PocketTTSException& error) {
      EXPECT_EQ(error.code(), PocketTTSError::contractMismatch);
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

}  // namespace
}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
