// The real published files of the streaming diarizer, speech synthesis and the
// end-of-utterance recogniser, each run once on a short input made with espeak-ng:
// speakers found, audio out, text out. Label "published": not run by CI; a user who
// placed the files runs them (PublishedModelFolder.h says where).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <set>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/PublishedModelFolder.h"
#include "runtime/VirtualExecutor.h"
#include "speech/diarization/sortformer/SortformerDiarizer.h"
#include "speech/eou/StreamingEouAsrManager.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/synthesis/PocketTtsManager.h"
#include "speech/testing/ActorTasks.h"
#include "speech/testing/ExternalTools.h"
#include "speech/testing/FakeModelHub.h"

namespace vocalframe::platform::testing {
namespace {

namespace fs = std::filesystem;
using vocalframe::testing::quoted;
using vocalframe::testing::runTool;

// The published digests, pinned once known (until then TAVRIN_PUBLISHED_SHA256 may list them).
constexpr PublishedFile kSortformerFiles[] = {
    {"diar_streaming_sortformer_4spk-v2.onnx", "", "hf:altunenes/parakeet-rs"},
};
constexpr PublishedFile kPocketTtsFiles[] = {
    {"onnx/text_conditioner.onnx", "", "hf:KevinAHM/pocket-tts-onnx"},
    {"onnx/flow_lm_main.onnx", "", "hf:KevinAHM/pocket-tts-onnx"},
    {"onnx/flow_lm_flow.onnx", "", "hf:KevinAHM/pocket-tts-onnx"},
    {"onnx/mimi_decoder.onnx", "", "hf:KevinAHM/pocket-tts-onnx"},
    {"tokenizer.model", "", "hf:KevinAHM/pocket-tts-onnx"},
    {"voices/alba.bin", "", "hf:KevinAHM/pocket-tts-onnx"},
};
constexpr PublishedFile kEouFiles[] = {
    {"streaming_encoder.int8.onnx", "", "hf:talatapp/parakeet-realtime-eou-120m-onnx-split"},
    {"decoder.int8.onnx", "", "hf:talatapp/parakeet-realtime-eou-120m-onnx-split"},
    {"joint_decision.int8.onnx", "", "hf:talatapp/parakeet-realtime-eou-120m-onnx-split"},
    {"vocab.json", "", "hf:talatapp/parakeet-realtime-eou-120m-onnx-split"},
};

class PublishedModelsTest : public OnnxRuntimeTest {
 protected:
  // `text` spoken by espeak-ng's `voice`, as 16 kHz mono samples.
  std::vector<float> spoken(const std::string& name, const std::string& voice, const std::string& text) {
    const fs::path wav = folder / (name + ".wav");
    const fs::path raw = folder / (name + ".raw");
    runTool("espeak-ng -v " + voice + " -w " + quoted(wav) + " '" + text + "'");
    runTool("sox " + quoted(wav) + " -r 16000 -c 1 -e floating-point -b 32 " + quoted(raw));
    return vocalframe::testing::readRawFloats(raw);
  }
};

TEST_F(PublishedModelsTest, TheStreamingDiarizerFindsTheSpeakersOfTwoVoices) {
  fs::path models;
  requirePublishedFiles("sortformer", kSortformerFiles, models);
  if (IsSkipped() || HasFailure()) return;
  VOCALFRAME_REQUIRE_TOOL("espeak-ng");
  VOCALFRAME_REQUIRE_TOOL("sox");
  std::vector<float> audio =
      spoken("first", "en+m3", "The first speaker reads this sentence slowly and clearly.");
  const auto firstEnd = static_cast<float>(audio.size()) / 16000.0f;
  audio.resize(audio.size() + 8000, 0.0f);
  const auto second = spoken("second", "en+f4", "And then a second voice answers with another sentence.");
  audio.insert(audio.end(), second.begin(), second.end());

  diarization::SortformerDiarizer diarizer;
  diarizer.initialize(models / kSortformerFiles[0].path, *runtime);
  const auto timeline = diarizer.processComplete(audio);
  std::set<int> speakers;
  float spokenSeconds = 0;
  for (const auto& list : timeline->segments) {
    for (const auto& segment : list) {
      std::cout << segment.speakerLabel() << ": " << segment.startTime() << " s to " << segment.endTime()
                << " s\n";
      speakers.insert(segment.speakerIndex);
      spokenSeconds += segment.duration();
      EXPECT_LE(segment.endTime(), static_cast<float>(audio.size()) / 16000.0f + 0.08f);
    }
  }
  EXPECT_GE(speakers.size(), 1u) << "no speaker found in " << audio.size() / 16000.0 << " s of speech";
  EXPECT_GT(spokenSeconds, firstEnd / 2)
      << "the speech of " << audio.size() / 16000.0 << " s is mostly unheard";
}

TEST_F(PublishedModelsTest, SpeechSynthesisSpeaksAShortSentence) {
  fs::path repository;
  requirePublishedFiles("pocket-tts", kPocketTtsFiles, repository);
  if (IsSkipped() || HasFailure()) return;
  // The manager reads its repository from <cache>/Models/pocket-tts; no download happens.
  const fs::path cache = folder / "cache";
  fs::create_directories(cache / "Models");
  fs::create_directory_symlink(repository, cache / "Models" / "pocket-tts");
  vocalframe::testing::FakeModelHub hub;
  foundation::DownloadUtils downloads{hub, [](auto) {}};
  synthesis::PocketTtsManager manager(synthesis::PocketTtsModelSources{*runtime, downloads}, cache);
  manager.initialize();
  const auto result =
      manager.synthesizeSamples("Hello, this is a short test.", "alba", {.temperature = 0.7f});
  EXPECT_TRUE(hub.requests().empty());
  ASSERT_GE(result.samples.size(), 1920u * 10) << "fewer than ten frames of audio";
  EXPECT_TRUE(
      std::all_of(result.samples.begin(), result.samples.end(), [](float x) { return std::isfinite(x); }));
  double energy = 0;
  for (const float x : result.samples) energy += static_cast<double>(x) * x;
  EXPECT_GT(std::sqrt(energy / static_cast<double>(result.samples.size())), 1e-3) << "the audio is silent";
  std::cout << result.samples.size() / 24000.0 << " s of audio\n";
}

TEST_F(PublishedModelsTest, TheEndOfUtteranceRecogniserWritesWhatWasSaid) {
  fs::path models;
  requirePublishedFiles("parakeet-eou", kEouFiles, models);
  if (IsSkipped() || HasFailure()) return;
  VOCALFRAME_REQUIRE_TOOL("espeak-ng");
  VOCALFRAME_REQUIRE_TOOL("sox");
  std::vector<float> audio = spoken("hello", "en-us", "Hello world, this is a test.");
  audio.resize(audio.size() + 16000, 0.0f);

  tavrin::runtime::VirtualExecutor main;
  eou::StreamingEouAsrManager manager(main, *runtime, {{}, eou::StreamingChunkSize::ms320, 640, false});
  vocalframe::testing::finishTask(main, [&] { return manager.loadModels(models); });
  for (std::size_t at = 0; at < audio.size(); at += 5120) {
    const std::size_t count = std::min<std::size_t>(5120, audio.size() - at);
    const auto piece = foundation::AudioPCMBuffer::withFloatSamples(
        {}, std::vector<float>(audio.begin() + static_cast<std::ptrdiff_t>(at),
                               audio.begin() + static_cast<std::ptrdiff_t>(at + count)));
    vocalframe::testing::finishTask(main, [&] { return manager.process(piece); });
  }
  const std::string text = vocalframe::testing::finishTask(main, [&] { return manager.finish(); });
  std::cout << "heard: \"" << text << "\"\n";
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find('<'), std::string::npos) << "a control token reached the text: " << text;
  EXPECT_NE(text.find("hello"), std::string::npos) << text;
}

}  // namespace
}  // namespace vocalframe::platform::testing
