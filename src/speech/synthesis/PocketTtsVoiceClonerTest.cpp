#include "speech/synthesis/PocketTtsVoiceCloner.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "speech/synthesis/PocketTTSError.h"
#include "speech/testing/FakeSynthesisModels.h"
#include "speech/testing/Files.h"

namespace vocalframe::synthesis {
namespace {

namespace fs = std::filesystem;

struct Encoder {
  explicit Encoder(std::optional<int64_t> frames = std::nullopt, int64_t dim = 1024) {
    runtime.addModel("mimi_encoder.onnx", testing::fakeMimiEncoder(sampleCounts, frames, dim));
  }
  foundation::MLModel load() { return foundation::MLModel(runtime.loadModel("mimi_encoder.onnx", {})); }

  foundation::FakeModelRuntime runtime;
  std::shared_ptr<std::vector<int64_t>> sampleCounts = std::make_shared<std::vector<int64_t>>();
};

std::string refusal(const std::function<void()>& call,
                    PocketTTSError expected = PocketTTSError::processingFailed) {
  try {
    call();
  } catch (const PocketTTSException& error) {
    EXPECT_EQ(error.code(), expected);
    return error.message();
  }
  return "accepted";
}

TEST(VoiceClonerTest, AcceptsOneToThirtySecondsPaddedToWholeFrames) {
  struct Case {
    std::size_t samples;
    int64_t encoded;  // samples the encoder sees
    int frames;
  };
  for (const Case c :
       {Case{24000, 24960, 13}, Case{720000, 720000, 250}, Case{1920 * 100 + 1, 1920 * 101, 101}}) {
    Encoder encoder;
    foundation::MLModel model = encoder.load();
    const PocketTtsVoiceData voice =
        PocketTtsVoiceCloner::cloneVoice(std::vector<float>(c.samples, 0.1f), model);
    EXPECT_EQ(encoder.sampleCounts->back(), c.encoded) << c.samples;
    EXPECT_EQ(voice.promptLength, c.frames) << c.samples;
    ASSERT_EQ(voice.audioPrompt.size(), static_cast<std::size_t>(c.frames) * 1024) << c.samples;
    // Frames are kept from the start, in order.
    EXPECT_EQ(voice.audioPrompt.back(), static_cast<float>(c.frames - 1)) << c.samples;
  }
}

TEST(VoiceClonerTest, RefusesDurationsAndOutputsItCannotUse) {
  Encoder plain;
  foundation::MLModel model = plain.load();
  EXPECT_EQ(refusal([&] { PocketTtsVoiceCloner::cloneVoice(std::vector<float>(23999), model); }),
            "Audio too short for voice cloning: 1.0s (minimum 1.0s required)");
  EXPECT_EQ(refusal([&] { PocketTtsVoiceCloner::cloneVoice(std::vector<float>(720001), model); }),
            "Audio too long for voice cloning: 30.0s (maximum 30.0s allowed)");
  EXPECT_TRUE(plain.sampleCounts->empty());
  Encoder narrow(std::nullopt, 512);
  foundation::MLModel narrowModel = narrow.load();
  EXPECT_EQ(refusal([&] { PocketTtsVoiceCloner::cloneVoice(std::vector<float>(24000), narrowModel); },
                    PocketTTSError::contractMismatch),
            "mimi_encoder: output \"latents\" came back as [1, 13, 512], not the [1, ?, 1024] asked for");
  Encoder silent(0);
  foundation::MLModel silentModel = silent.load();
  EXPECT_EQ(refusal([&] { PocketTtsVoiceCloner::cloneVoice(std::vector<float>(24000), silentModel); }),
            "Encoder gave no conditioning frames");
}

TEST(VoiceClonerTest, AudioThatCannotBeReadFailsBeforeTheEncoder) {
  const fs::path folder = fs::path(std::getenv("HOME")) / "cloner";
  testing::writeWholeFile(folder / "empty.wav", "");
  Encoder encoder;
  foundation::MLModel model = encoder.load();
  for (const fs::path& file : {folder / "empty.wav", folder / "missing.wav"}) {
    const std::string message = refusal([&] { PocketTtsVoiceCloner::cloneVoiceFromFile(file, model); });
    EXPECT_TRUE(message.starts_with("Failed to load audio file: ")) << message;
  }
  EXPECT_TRUE(encoder.sampleCounts->empty());
}

}  // namespace
}  // namespace vocalframe::synthesis
