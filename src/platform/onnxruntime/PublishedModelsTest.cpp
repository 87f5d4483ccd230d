// The real published files of the decoder-only recogniser (the release archive unpacked)
// and of the offline diarizer (segmentation and embedding graphs, PLDA arrays), from the
// folder TAVRIN_PUBLISHED_MODELS names, each run on a short recording made with espeak-ng:
// text comes out, speakers are found. Label "published": CI has no such files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/PublishedModelFolder.h"
#include "runtime/EventLoop.h"
#include "runtime/RunToCompletion.h"
#include "runtime/ThreadPool.h"
#include "runtime/VirtualExecutor.h"
#include "speech/asr_decoder/Qwen3AsrManager.h"
#include "speech/diarization/offline/OfflineDiarizerManager.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/ModelNames.h"
#include "speech/testing/ActorTasks.h"
#include "speech/testing/FakeModelHub.h"

namespace vocalframe::platform::testing {
namespace {

namespace fs = std::filesystem;
namespace Qwen3Names = foundation::ModelNames::Qwen3ASR;
using vocalframe::testing::quoted;
using vocalframe::testing::readRawFloats;
using vocalframe::testing::runTool;

class PublishedModelsTest : public OnnxRuntimeTest {
 protected:
  // 16 kHz mono samples of `text` in each voice in turn, with a second of silence between.
  std::vector<float> spoken(const std::vector<std::pair<std::string, std::string>>& voicesAndTexts) {
    std::string parts;
    for (std::size_t i = 0; i < voicesAndTexts.size(); ++i) {
      const auto wav = folder / ("part" + std::to_string(i) + ".wav");
      runTool("espeak-ng -v " + voicesAndTexts[i].first + " -s 150 -w " + quoted(wav) + " '" +
              voicesAndTexts[i].second + "'");
      parts += " " + quoted(wav);
    }
    const auto raw = folder / "spoken.raw";
    runTool("sox" + parts + " -r 16000 -c 1 -e floating-point -b 32 " + quoted(raw) + " pad 0 1");
    return readRawFloats(raw);
  }
};

// No digest of these files is published beside them: the test prints them.
const std::vector<PublishedFile> kQwen3Files = [] {
  const std::string release =
      "sherpa-onnx release asr-models, " + std::string(Qwen3Names::archive) + ", unpacked";
  const fs::path folder = "sherpa-onnx-qwen3-asr-0.6B-int8-2026-03-25";
  std::vector<PublishedFile> files;
  for (const char* file : {Qwen3Names::convFrontendFile, Qwen3Names::encoderFile, Qwen3Names::decoderFile,
                           Qwen3Names::vocabularyFile})
    files.push_back({folder / file, release, std::nullopt});
  return files;
}();

// Of these only the embedding graph's digest is known, by its leading digits.
const std::vector<PublishedFile> kOfflineDiarizerFiles = {
    {"pyannote-segmentation-3.0/model.onnx", "onnx-community/pyannote-segmentation-3.0, onnx/model.onnx",
     std::nullopt},
    {"wespeaker-voxceleb-resnet34-LM/voxceleb_resnet34_LM.onnx",
     "Wespeaker/wespeaker-voxceleb-resnet34-LM, voxceleb_resnet34_LM.onnx", "7bb2f06e"},
    {"speaker-diarization-plda/xvec_transform.npz", "FinDIT-Studio/dia-models, plda/xvec_transform.npz",
     std::nullopt},
    {"speaker-diarization-plda/plda.npz", "FinDIT-Studio/dia-models, plda/plda.npz", std::nullopt},
};

TEST_F(PublishedModelsTest, DecoderOnlyRecogniserTranscribesSpeech) {
  TAVRIN_REQUIRE_PUBLISHED_FILES(kQwen3Files);
  VOCALFRAME_REQUIRE_TOOL("espeak-ng");
  VOCALFRAME_REQUIRE_TOOL("sox");
  checkPublishedDigests(kQwen3Files);
  const auto samples = spoken({{"en-us", "Hello world. This is a short test."}});
  tavrin::runtime::VirtualExecutor main;
  asr_decoder::Qwen3AsrManager manager(main);
  vocalframe::testing::finishTask(main, [&] {
    return manager.loadModels(publishedModelsFolder() / kQwen3Files[0].relative.parent_path(), *runtime, {});
  });
  std::string text =
      vocalframe::testing::finishTask(main, [&] { return manager.transcribe(samples, "en", 128); });
  std::cout << "Transcript: " << text << "\n";
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(text.find("hello"), std::string::npos) << text;
  EXPECT_NE(text.find("test"), std::string::npos) << text;
}

TEST_F(PublishedModelsTest, OfflineDiarizerFindsTheSpeakersOfTwoVoices) {
  TAVRIN_REQUIRE_PUBLISHED_FILES(kOfflineDiarizerFiles);
  VOCALFRAME_REQUIRE_TOOL("espeak-ng");
  VOCALFRAME_REQUIRE_TOOL("sox");
  checkPublishedDigests(kOfflineDiarizerFiles);
  const auto samples =
      spoken({{"en-us+m3", "The weather is cold and grey today, and the wind comes from the north."},
              {"en-us+f4", "I would rather stay inside and read a long book by the fire tonight."},
              {"en-us+m3", "Then I will make some tea for both of us before the evening."}});
  vocalframe::testing::FakeModelHub hub;  // everything is in place: nothing may be fetched
  foundation::DownloadUtils downloads(hub);
  tavrin::runtime::ThreadPool stages(2);
  diarization::offline::OfflineDiarizerManager diarizer({}, stages, {*runtime, downloads});
  diarizer.prepareModels(publishedModelsFolder());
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
