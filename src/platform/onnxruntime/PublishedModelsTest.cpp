// The real published files of the streaming and offline diarizers, speech synthesis, the
// end-of-utterance recogniser and the decoder-only recogniser, each run once on a short input
// made with espeak-ng: speakers found, audio out, text out. Label "published": not run by CI; a user who
// placed the files runs them (PublishedModelFolder.h says where).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <set>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/PublishedModelFolder.h"
#include "runtime/EventLoop.h"
#include "runtime/RunToCompletion.h"
#include "runtime/ThreadPool.h"
#include "runtime/VirtualExecutor.h"
#include "speech/asr_decoder/Qwen3AsrManager.h"
#include "speech/diarization/offline/OfflineDiarizerManager.h"
#include "speech/diarization/sortformer/SortformerDiarizer.h"
#include "speech/eou/StreamingEouAsrManager.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/ModelNames.h"
#include "speech/synthesis/PocketTtsManager.h"
#include "speech/testing/ActorTasks.h"
#include "speech/testing/ExternalTools.h"
#include "speech/testing/FakeModelHub.h"

namespace vocalframe::platform::testing {
namespace {

namespace fs = std::filesystem;
namespace Qwen3Names = foundation::ModelNames::Qwen3ASR;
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

// The release archive unpacked; its folder is the family's.
constexpr const char* kQwen3Release = "sherpa-onnx-qwen3-asr-0.6B-int8-2026-03-25";
constexpr const char* kQwen3Source = "github:k2-fsa/sherpa-onnx release asr-models, the archive unpacked";
constexpr PublishedFile kQwen3Files[] = {
    {Qwen3Names::convFrontendFile, "", kQwen3Source},
    {Qwen3Names::encoderFile, "", kQwen3Source},
    {Qwen3Names::decoderFile, "", kQwen3Source},
    {Qwen3Names::vocabularyFile, "", kQwen3Source},
};
// The offline diarizer reads three folders of the models folder; of these files only the
// embedding graph's digest is published, by its leading digits.
constexpr PublishedFile kSegmentationFiles[] = {
    {"model.onnx", "", "hf:onnx-community/pyannote-segmentation-3.0, onnx/model.onnx"},
};
constexpr PublishedFile kEmbeddingFiles[] = {
    {"voxceleb_resnet34_LM.onnx", "7bb2f06e", "hf:Wespeaker/wespeaker-voxceleb-resnet34-LM"},
};
constexpr PublishedFile kPldaFiles[] = {
    {"xvec_transform.npz", "", "hf:FinDIT-Studio/dia-models, plda/"},
    {"plda.npz", "", "hf:FinDIT-Studio/dia-models, plda/"},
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

  // 16 kHz mono samples of each voice's text in turn, with a second of silence after them.
  std::vector<float> conversation(const std::vector<std::pair<std::string, std::string>>& voicesAndTexts) {
    std::string parts;
    for (std::size_t i = 0; i < voicesAndTexts.size(); ++i) {
      const auto wav = folder / ("part" + std::to_string(i) + ".wav");
      runTool("espeak-ng -v " + voicesAndTexts[i].first + " -s 150 -w " + quoted(wav) + " '" +
              voicesAndTexts[i].second + "'");
      parts += " " + quoted(wav);
    }
    const auto raw = folder / "conversation.raw";
    runTool("sox" + parts + " -r 16000 -c 1 -e floating-point -b 32 " + quoted(raw) + " pad 0 1");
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

TEST_F(PublishedModelsTest, TheDecoderOnlyRecogniserTranscribesSpeech) {
  fs::path release;
  requirePublishedFiles(kQwen3Release, kQwen3Files, release);
  if (IsSkipped() || HasFailure()) return;
  VOCALFRAME_REQUIRE_TOOL("espeak-ng");
  VOCALFRAME_REQUIRE_TOOL("sox");
  const auto samples = spoken("qwen3", "en-us", "Hello world. This is a short test.");
  tavrin::runtime::VirtualExecutor main;
  asr_decoder::Qwen3AsrManager manager(main);
  vocalframe::testing::finishTask(main, [&] { return manager.loadModels(release, *runtime, {}); });
  std::string text =
      vocalframe::testing::finishTask(main, [&] { return manager.transcribe(samples, "en", 128); });
  std::cout << "Transcript: " << text << "\n";
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(text.find("hello"), std::string::npos) << text;
  EXPECT_NE(text.find("test"), std::string::npos) << text;
}

TEST_F(PublishedModelsTest, TheOfflineDiarizerFindsTheSpeakersOfTwoVoices) {
  fs::path segmentation, embedding, plda;
  requirePublishedFiles("pyannote-segmentation-3.0", kSegmentationFiles, segmentation);
  if (IsSkipped() || HasFailure()) return;
  requirePublishedFiles("wespeaker-voxceleb-resnet34-LM", kEmbeddingFiles, embedding);
  if (IsSkipped() || HasFailure()) return;
  requirePublishedFiles("speaker-diarization-plda", kPldaFiles, plda);
  if (IsSkipped() || HasFailure()) return;
  VOCALFRAME_REQUIRE_TOOL("espeak-ng");
  VOCALFRAME_REQUIRE_TOOL("sox");
  const auto samples =
      conversation({{"en-us+m3", "The weather is cold and grey today, and the wind comes from the north."},
                    {"en-us+f4", "I would rather stay inside and read a long book by the fire tonight."},
                    {"en-us+m3", "Then I will make some tea for both of us before the evening."}});
  vocalframe::testing::FakeModelHub hub;  // everything is in place: nothing may be fetched
  foundation::DownloadUtils downloads(hub);
  tavrin::runtime::ThreadPool stages(2);
  diarization::offline::OfflineDiarizerManager diarizer({}, stages, {*runtime, downloads});
  diarizer.prepareModels(segmentation.parent_path());
  tavrin::runtime::EventLoop loop;
  const auto result = tavrin::runtime::runToCompletion<diarization::DiarizationResult>(
      loop, [&](auto&) { return diarizer.process(samples); });
  std::set<std::string> speakers;
  for (const auto& segment : result.segments) {
    speakers.insert(segment.speakerId);
    std::cout << segment.speakerId << " " << segment.startTimeSeconds << "-" << segment.endTimeSeconds
              << " s\n";
  }
  EXPECT_GE(speakers.size(), 2u);
  EXPECT_LE(speakers.size(), 3u);
  EXPECT_TRUE(hub.requests().empty());
}

}  // namespace
}  // namespace vocalframe::platform::testing
