// Every model family on its tiny graphs through ONNX Runtime, with one output edited to give
// a NaN or an infinity, as a damaged file or a hostile hub would: each call fails with its
// family's typed error naming the model and the output, or, where the family has a rule of
// its own, keeps it; -inf in a logit means "never" and changes nothing, and an unedited
// graph gives the answer it always gave.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>

#include "platform/onnxruntime/OnnxGraph.h"
#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyCtcModels.h"
#include "platform/onnxruntime/TinyDiarizerModels.h"
#include "platform/onnxruntime/TinyEouModels.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "platform/onnxruntime/TinyQwen3Models.h"
#include "platform/onnxruntime/TinySynthesisModels.h"
#include "runtime/EventLoop.h"
#include "runtime/RunToCompletion.h"
#include "runtime/ThreadPool.h"
#include "runtime/VirtualExecutor.h"
#include "speech/asr/ASRError.h"
#include "speech/asr/AsrManager.h"
#include "speech/asr/AsrModels.h"
#include "speech/asr_decoder/Qwen3AsrManager.h"
#include "speech/boosting/CtcKeywordSpotter.h"
#include "speech/boosting/CtcModels.h"
#include "speech/diarization/DiarizerError.h"
#include "speech/diarization/DiarizerManager.h"
#include "speech/diarization/DiarizerModels.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/diarization/offline/OfflineDiarizerManager.h"
#include "speech/diarization/sortformer/SortformerDiarizer.h"
#include "speech/diarization/sortformer/SortformerError.h"
#include "speech/eou/StreamingEouAsrManager.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsManager.h"
#include "speech/testing/ActorTasks.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/FakeSynthesisRepository.h"
#include "speech/testing/PLDAArrays.h"
#include "speech/testing/SpeechLogCapture.h"
#include "speech/testing/ToneRecordings.h"
#include "speech/vad/VadManager.h"

namespace vocalframe::platform::testing {
namespace {

namespace fs = std::filesystem;
using vocalframe::testing::finishTask;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
const std::string kTdtFolder = asr::AsrModels::folderName(asr::AsrModelVersion::v3);

// The call's result, or "failed: " and the description of its family's error of the case
// the family gives a model fault; any other failure is the test's.
template <typename Exception, typename Code>
std::string outcome(Code typed, const std::function<std::string()>& call) {
  try {
    return call();
  } catch (const Exception& error) {
    if (error.code() != typed) throw;
    return std::string("failed: ") + error.what();
  }
}

// A model family: its tiny graphs written into a folder, and one call of its public
// interface on them.
struct Family {
  std::function<void(const fs::path&)> write;
  std::function<std::string(const fs::path&)> call;
};

class OutputContractOnnxTest : public OnnxRuntimeTest {
 protected:
  vocalframe::testing::FakeModelHub hub;
  foundation::DownloadUtils downloads{hub, [](auto) {}};
  vocalframe::testing::SpeechLogCapture log;

  // The published recogniser of "<unk>", "▁he", "llo", "▁world" and the blank (id 4): a frame
  // at level k spells token k.
  Family tdt() {
    return {
        [](const fs::path& folder) {
          const fs::path models = folder / kTdtFolder;
          writePublishedRecogniser(models, 5);
          std::ofstream(models / "vocab.txt") << "<unk> 0\n\u2581he 1\nllo 2\n\u2581world 3\n<blk> 4\n";
        },
        [this](const fs::path& folder) {
          return outcome<asr::ASRException>(asr::ASRError::processingFailed, [&] {
            asr::AsrManager manager;
            manager.initialize(asr::AsrModels::load(folder / kTdtFolder, {*runtime, downloads}));
            std::vector<float> samples(20000, 0.0f);
            for (const auto& [frame, level] : {std::pair{2, 1.0f}, std::pair{5, 2.0f}, std::pair{9, 3.0f}})
              std::fill_n(samples.begin() + frame * 1280, 1280, level);
            return manager.transcribe(samples, asr::AudioSource::microphone).text;
          });
        }};
  }

  Family qwen3() {
    return {[](const fs::path& models) {
              writeTinyQwen3Models(models, 1031);
              fs::create_directories(models / "tokenizer");
              std::ofstream(models / "tokenizer" / "vocab.json")
                  << R"({"Hi": 1028, "\u0120there": 1029, "!": 1030})";
            },
            [this](const fs::path& models) {
              return outcome<asr_decoder::Qwen3AsrException>(asr_decoder::Qwen3AsrError::decoderFailed, [&] {
                tavrin::runtime::VirtualExecutor main;
                asr_decoder::Qwen3AsrManager manager(main);
                finishTask(main, [&] { return manager.loadModels(models, *runtime, {}); });
                return finishTask(main,
                                  [&] {
                                    return manager.transcribeDetailed(std::vector<float>(16000, 0.1f),
                                                                      std::nullopt, 512);
                                  })
                    .text;
              });
            }};
  }

  // The published CTC model of the boosting: the loud stretch spells the term token (10).
  Family ctc() {
    return {[](const fs::path& models) { writePublishedCtc(models); },
            [this](const fs::path& models) {
              return outcome<asr::ASRException>(asr::ASRError::processingFailed, [&] {
                const auto loaded =
                    boosting::CtcModels::loadDirect(models, boosting::CtcModelVariant::ctc06b, *runtime);
                asr::KeywordSpotterSettings settings;
                settings.blankId = kPublishedCtcClasses - 1;
                const auto result = boosting::CtcKeywordSpotter(loaded, settings)
                                        .computeLogProbs(publishedCtcAudio(16000, {{0.14, 0.46}}));
                std::string best;
                for (const auto& frame : result.logProbs)
                  best += std::to_string(std::max_element(frame.begin(), frame.end()) - frame.begin()) + " ";
                return best;
              });
            }};
  }

  // The end-of-utterance recogniser: a loud chunk spells its first word.
  Family eou() {
    return {[](const fs::path& models) {
              writeTinyEouModels(models);
              std::ofstream(models / "vocab.json") << R"({"5": "\u2581hello", "6": "\u2581tiny"})";
            },
            [this](const fs::path& models) {
              return outcome<asr::ASRException>(asr::ASRError::processingFailed, [&] {
                tavrin::runtime::VirtualExecutor main;
                const auto size = eou::StreamingChunkSize::ms320;
                eou::StreamingEouAsrManager manager(main, *runtime, {{}, size, 1000, false});
                finishTask(main, [&] { return manager.loadModels(models); });
                std::vector<float> noise(static_cast<std::size_t>(eou::geometry(size).chunkSamples));
                uint32_t state = 12345;
                for (float& sample : noise) {
                  state = state * 1664525u + 1013904223u;
                  sample = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
                }
                finishTask(main, [&] {
                  return manager.process(foundation::AudioPCMBuffer::withFloatSamples({}, noise));
                });
                return finishTask(main, [&] { return manager.finish(); });
              });
            }};
  }

  // Voice activity: a loud chunk, then a quiet one.
  Family silero() {
    return {[](const fs::path& models) { writeTinySilero(models / "silero_vad_v6.onnx"); },
            [this](const fs::path& models) {
              return outcome<vad::VadException>(vad::VadError::modelProcessingFailed, [&] {
                tavrin::runtime::VirtualExecutor pool;
                vad::VadManager manager(
                    pool, {}, vad::SileroChunkAdapter::load(*runtime, models / "silero_vad_v6.onnx"));
                std::vector<float> samples(8192, 0.0f);
                std::fill_n(samples.begin(), 4096, 0.2f);
                std::string active;
                for (const auto& chunk : finishTask(pool, [&] { return manager.process(samples); }))
                  active += chunk.isVoiceActive ? "voice " : "quiet ";
                return active;
              });
            }};
  }

  // The chunked streaming diarizer: speaker 0, then speaker 1.
  Family streamingDiarizer() {
    return {
        [](const fs::path& models) {
          writeTinySegmentation(models / "model.onnx", kSherpaSegmentation);
          writeTinySpeakerEmbedding(models / "voxceleb_resnet34_LM.onnx");
        },
        [this](const fs::path& models) {
          return outcome<diarization::DiarizerException>(diarization::DiarizerError::processingFailed, [&] {
            diarization::DiarizerManager manager;
            manager.initialize(diarization::DiarizerModels::load(
                models / "model.onnx", models / "voxceleb_resnet34_LM.onnx", *runtime));
            std::string speakers;
            for (const auto& segment : manager
                                           .performCompleteDiarization(vocalframe::testing::toneRecording(
                                               {{0, 0.5, 4}, {2, 5, 9}}, 10))
                                           .segments)
              speakers += segment.speakerId + " ";
            return speakers;
          });
        }};
  }

  Family offlineDiarizer() {
    return {
        [](const fs::path& models) {
          fs::create_directories(models / "pyannote-segmentation-3.0");
          fs::create_directories(models / "wespeaker-voxceleb-resnet34-LM");
          writeTinySegmentation(models / "pyannote-segmentation-3.0" / "model.onnx", kCommunitySegmentation);
          writeTinySpeakerEmbedding(models / "wespeaker-voxceleb-resnet34-LM" / "voxceleb_resnet34_LM.onnx");
          vocalframe::testing::writePldaArchives(models / "speaker-diarization-plda",
                                                 vocalframe::testing::pairSumPlda());
        },
        [this](const fs::path& models) {
          using diarization::offline::OfflineDiarizationError;
          using diarization::offline::OfflineDiarizationException;
          return outcome<OfflineDiarizationException>(OfflineDiarizationError::processingFailed, [&] {
            tavrin::runtime::ThreadPool stages(2);
            diarization::offline::OfflineDiarizerManager diarizer({}, stages, {*runtime, downloads});
            diarizer.prepareModels(models);
            tavrin::runtime::EventLoop loop;
            const auto audio = vocalframe::testing::toneRecording(
                {{0, 0.5, 4.0}, {2, 5.0, 9.0}, {0, 10.5, 14.0}, {2, 15.0, 19.5}}, 20);
            const auto result = tavrin::runtime::runToCompletion<diarization::DiarizationResult>(
                loop, [&](auto&) { return diarizer.process(audio); });
            std::string speakers;
            for (const auto& segment : result.segments) speakers += segment.speakerId + " ";
            return speakers;
          });
        }};
  }

  Family sortformer() {
    return {[](const fs::path& models) {
              writeTinySortformer(models / "diar_streaming_sortformer_4spk-v2.onnx");
            },
            [this](const fs::path& models) {
              using diarization::SortformerError;
              return outcome<diarization::SortformerException>(SortformerError::inferenceFailed, [&] {
                diarization::SortformerDiarizer diarizer;
                diarizer.initialize(models / "diar_streaming_sortformer_4spk-v2.onnx", *runtime);
                const auto audio = vocalframe::testing::toneRecording({{0, 0.2, 0.6}}, 1.1);
                const auto chunk = diarizer.processSamples(std::span<const float>(audio).first(16880));
                return std::string(chunk ? "a chunk" : "no chunk");
              });
            }};
  }

  // Voice cloning from a second of sound.
  Family voiceCloning() {
    return {[](const fs::path& cache) {
              const fs::path repository = cache / "Models" / "pocket-tts";
              vocalframe::testing::writeSynthesisData(repository);
              writeTinySynthesisGraphs(repository, 30.0f, 0.25f);
              writeTinyMimiEncoder(repository / "onnx" / "mimi_encoder.onnx");
            },
            [this](const fs::path& cache) {
              using synthesis::PocketTTSError;
              return outcome<synthesis::PocketTTSException>(PocketTTSError::nonFiniteOutput, [&] {
                synthesis::PocketTtsManager manager({*runtime, downloads}, cache);
                const auto voice = manager.cloneVoiceFromSamples(std::vector<float>(24000, 0.25f));
                return std::to_string(voice.promptLength) + " frames";
              });
            }};
  }
};

TEST_F(OutputContractOnnxTest, AnOutputThatBreaksItsMeaningFailsTheCallNamingTheModelAndTheOutput) {
  const std::string notFinite = "\" holds a NaN or an infinity";
  const struct Case {
    const char* name;
    std::function<Family()> family;
    std::string file;  // the graph edited, in the family's folder
    std::string output;
    float value;  // 0: the graph as written, the control
    int64_t lastAxis;
    int64_t index;
    std::string expected;
  } cases[] = {
      {"TDT control", [&] { return tdt(); }, kTdtFolder + "/decoder_joint-model.onnx", "outputs", 0, 10, 0,
       "hello world"},
      {"TDT NaN at index 0", [&] { return tdt(); }, kTdtFolder + "/decoder_joint-model.onnx", "outputs", kNaN,
       10, 0, "failed: ASR processing failed: decoder_joint-model: output \"outputs" + notFinite},
      {"TDT NaN at the blank", [&] { return tdt(); }, kTdtFolder + "/decoder_joint-model.onnx", "outputs",
       kNaN, 10, 4, "failed: ASR processing failed: decoder_joint-model: output \"outputs" + notFinite},
      {"TDT NaN in the first duration", [&] { return tdt(); }, kTdtFolder + "/decoder_joint-model.onnx",
       "outputs", kNaN, 10, 5,
       "failed: ASR processing failed: decoder_joint-model: output \"outputs" + notFinite},
      {"TDT +inf", [&] { return tdt(); }, kTdtFolder + "/decoder_joint-model.onnx", "outputs", kInfinity, 10,
       1, "failed: ASR processing failed: decoder_joint-model: output \"outputs" + notFinite},
      {"TDT -inf: never <unk>", [&] { return tdt(); }, kTdtFolder + "/decoder_joint-model.onnx", "outputs",
       -kInfinity, 10, 0, "hello world"},
      {"Qwen3 control", [&] { return qwen3(); }, "decoder.int8.onnx", "logits", 0, 151936, 0, "Hi there!"},
      {"Qwen3 NaN at index 0", [&] { return qwen3(); }, "decoder.int8.onnx", "logits", kNaN, 151936, 0,
       "failed: Decoder failed: decoder.int8: output \"logits" + notFinite},
      {"Qwen3 -inf at index 0", [&] { return qwen3(); }, "decoder.int8.onnx", "logits", -kInfinity, 151936, 0,
       "Hi there!"},
      {"CTC control", [&] { return ctc(); }, "model.int8.onnx", "logprobs", 0, 29, 0,
       "28 28 10 10 10 10 28 28 28 28 28 28 28 "},
      {"CTC NaN at index 0", [&] { return ctc(); }, "model.int8.onnx", "logprobs", kNaN, 29, 0,
       "failed: ASR processing failed: model.int8: output \"logprobs" + notFinite},
      {"CTC NaN at the blank", [&] { return ctc(); }, "model.int8.onnx", "logprobs", kNaN, 29, 28,
       "failed: ASR processing failed: model.int8: output \"logprobs" + notFinite},
      {"EOU control", [&] { return eou(); }, "joint_decision.int8.onnx", "token_prob", 0, 0, 0, "hello"},
      {"EOU NaN probability", [&] { return eou(); }, "joint_decision.int8.onnx", "token_prob", kNaN, 0, 0,
       "failed: ASR processing failed: joint_decision.int8: output \"token_prob" + notFinite},
      {"EOU score above 1: still words", [&] { return eou(); }, "joint_decision.int8.onnx", "token_prob", 1,
       0, 0, "hello"},
      {"EOU NaN encoder", [&] { return eou(); }, "streaming_encoder.int8.onnx", "encoder", kNaN, 0, 0,
       "failed: ASR processing failed: streaming_encoder.int8: output \"encoder" + notFinite},
      {"VAD control", [&] { return silero(); }, "silero_vad_v6.onnx", "output", 0, 1, 0, "voice quiet "},
      {"VAD NaN", [&] { return silero(); }, "silero_vad_v6.onnx", "output", kNaN, 1, 0,
       "failed: Model processing failed: The model run failed: silero_vad_v6: output \"output" + notFinite},
      {"VAD probability above 1", [&] { return silero(); }, "silero_vad_v6.onnx", "output", 1, 1, 0,
       "failed: Model processing failed: The model run failed: silero_vad_v6: output \"output\" holds a "
       "probability outside [0, 1]"},
      {"streaming diarizer control", [&] { return streamingDiarizer(); }, "model.onnx", "y", 0, 7, 0, "1 2 "},
      {"streaming diarizer NaN score", [&] { return streamingDiarizer(); }, "model.onnx", "y", kNaN, 7, 0,
       "failed: Processing failed: model: output \"y" + notFinite},
      {"streaming diarizer -inf: never two speakers", [&] { return streamingDiarizer(); }, "model.onnx", "y",
       -kInfinity, 7, 6, "1 2 "},
      // Its own rule: a speaker whose embedding is not finite is matched to no one.
      {"streaming diarizer NaN embedding", [&] { return streamingDiarizer(); }, "voxceleb_resnet34_LM.onnx",
       "embs", kNaN, 256, 0, ""},
      {"offline diarizer control", [&] { return offlineDiarizer(); }, "pyannote-segmentation-3.0/model.onnx",
       "logits", 0, 7, 0, "S1 S2 S1 S2 "},
      {"offline diarizer NaN score", [&] { return offlineDiarizer(); },
       "pyannote-segmentation-3.0/model.onnx", "logits", kNaN, 7, 0,
       "failed: Processing failed: model: output \"logits" + notFinite},
      {"offline diarizer NaN in every embedding", [&] { return offlineDiarizer(); },
       "wespeaker-voxceleb-resnet34-LM/voxceleb_resnet34_LM.onnx", "embs", kNaN, 256, 0,
       "failed: Processing failed: Every speaker embedding holds a NaN or an infinity"},
      {"Sortformer control", [&] { return sortformer(); }, "diar_streaming_sortformer_4spk-v2.onnx",
       "spkcache_fifo_chunk_preds", 0, 4, 0, "a chunk"},
      {"Sortformer NaN for one speaker", [&] { return sortformer(); },
       "diar_streaming_sortformer_4spk-v2.onnx", "spkcache_fifo_chunk_preds", kNaN, 4, 1,
       "failed: Inference failed: diar_streaming_sortformer_4spk-v2: output \"spkcache_fifo_chunk_preds" +
           notFinite},
      {"voice cloning control", [&] { return voiceCloning(); }, "Models/pocket-tts/onnx/mimi_encoder.onnx",
       "latents", 0, 1024, 0, "13 frames"},
      {"voice cloning NaN", [&] { return voiceCloning(); }, "Models/pocket-tts/onnx/mimi_encoder.onnx",
       "latents", kNaN, 1024, 0,
       "failed: Synthesis failed on a value a model gave that is not finite: mimi_encoder: output \"latents" +
           notFinite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path models = folder / c.name;
    const Family family = c.family();
    fs::create_directories(models);
    family.write(models);
    if (c.value != 0) onnxgraph::spoilOutput(models / c.file, c.output, c.value, c.lastAxis, c.index);
    EXPECT_EQ(family.call(models), c.expected);
  }
}

}  // namespace
}  // namespace vocalframe::platform::testing
