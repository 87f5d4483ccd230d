// Every model family on its tiny graphs through ONNX Runtime, with one output edited to give
// a NaN or an infinity, or an integer (a frame count, a token id) that no input could give,
// as a damaged file or a hostile hub would: each call fails with its family's typed error
// naming the model and the output, or, where the family has a rule of its own, keeps it;
// -inf in a logit means "never" and changes nothing, and an unedited graph gives the answer
// it always gave. The tiny graphs count frames as the published ones do.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <map>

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
#include "speech/streaming/StreamingAsrManager.h"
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

// 20000 samples of silence whose frames of 1280 samples 2, 5 and 9 are at the levels 1, 2 and 3:
// the tiny recognisers spell token k at a frame of level k.
std::vector<float> spokenTokens() {
  std::vector<float> samples(20000, 0.0f);
  for (const auto& [frame, level] : {std::pair{2, 1.0f}, std::pair{5, 2.0f}, std::pair{9, 3.0f}})
    std::fill_n(samples.begin() + frame * 1280, 1280, level);
  return samples;
}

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
  std::string name;  // families of one name write the same graphs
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
    return {"tdt",
            [](const fs::path& folder) {
              const fs::path models = folder / kTdtFolder;
              writePublishedRecogniser(models, 5);
              std::ofstream(models / "vocab.txt") << "<unk> 0\n\u2581he 1\nllo 2\n\u2581world 3\n<blk> 4\n";
            },
            [this](const fs::path& folder) {
              return outcome<asr::ASRException>(asr::ASRError::processingFailed, [&] {
                asr::AsrManager manager;
                manager.initialize(asr::AsrModels::load(folder / kTdtFolder, {*runtime, downloads}));
                return manager.transcribe(spokenTokens(), asr::AudioSource::microphone).text;
              });
            }};
  }

  // The split layout's recogniser, whose joint gives the token id itself.
  Family splitTdt() {
    return {"split TDT",
            [](const fs::path& folder) {
              const fs::path models = folder / kTdtFolder;
              writeTinyRecogniser(models);
              std::ofstream(models / "parakeet_vocab.json")
                  << R"({"1":"\u2581he","2":"llo","3":"\u2581world"})";
            },
            [this](const fs::path& folder) {
              return outcome<asr::ASRException>(asr::ASRError::processingFailed, [&] {
                asr::AsrManager manager;
                manager.initialize(asr::AsrModels::load(folder / kTdtFolder, {*runtime, downloads}));
                return manager.transcribe(spokenTokens(), asr::AudioSource::microphone).text;
              });
            }};
  }

  // The sliding-window streaming recogniser on the published graphs: windows of 1.25 s, the
  // words in the first.
  Family streamingTdt() {
    return {"tdt", tdt().write, [this](const fs::path& folder) {
              using streaming::StreamingAsrError;
              return outcome<streaming::StreamingAsrException>(StreamingAsrError::modelProcessingFailed, [&] {
                const asr::AsrModelSources sources{*runtime, downloads};
                tavrin::runtime::VirtualExecutor main;
                streaming::AsrManagerEngineSource engines(sources);
                streaming::StreamingAsrManager manager(main, engines, {1.25, 0.5, 0.0, 0.0, 0.0, 0.8});
                finishTask(main, [&] {
                  return manager.startWithModels(asr::AsrModels::load(folder / kTdtFolder, sources),
                                                 asr::AudioSource::microphone);
                });
                std::vector<float> audio = spokenTokens();
                audio.resize(40000, 0.0f);
                manager.streamAudio(foundation::AudioPCMBuffer::withFloatSamples({}, audio));
                main.runUntilIdle();
                try {
                  return finishTask(main, [&] { return manager.finish(); });
                } catch (...) {
                  finishTask(main, [&] { return manager.cancel(); });
                  throw;
                }
              });
            }};
  }

  Family qwen3() {
    return {"Qwen3",
            [](const fs::path& models) {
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
    return {"CTC", [](const fs::path& models) { writePublishedCtc(models); },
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
    return {"EOU",
            [](const fs::path& models) {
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
    return {"VAD", [](const fs::path& models) { writeTinySilero(models / "silero_vad_v6.onnx"); },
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
        "streaming diarizer",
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
        "offline diarizer",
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
            for (const auto& speech : result.unassignedSpeech)
              speakers += "unassigned from " + std::to_string(std::lround(speech.startTimeSeconds)) + " s ";
            return speakers;
          });
        }};
  }

  Family sortformer() {
    return {"Sortformer",
            [](const fs::path& models) {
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
    return {"voice cloning",
            [](const fs::path& cache) {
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

// An edit of a graph file's output.
using Edit = std::function<void(const fs::path& file, const std::string& output)>;

// The integer output set to `value` in every element.
Edit setTo(int64_t value) {
  return [value](const fs::path& file, const std::string& output) {
    onnxgraph::setIntegerOutput(file, output, value);
  };
}

constexpr int64_t k2To31 = int64_t{1} << 31;
// The filter-bank band in which the tiny embedding of the second voice (speaker 2's tone) peaks.
constexpr int64_t kSecondVoiceBand = 48;
constexpr int64_t k2To32Plus2 = (int64_t{1} << 32) + 2;

TEST_F(OutputContractOnnxTest, AnOutputThatBreaksItsMeaningFailsTheCallNamingTheModelAndTheOutput) {
  const std::string notFinite = "\" holds a NaN or an infinity";
  const auto asrFault = [](const std::string& model, const std::string& output, const std::string& what) {
    return "failed: ASR processing failed: " + model + ": output \"" + output + "\" " + what;
  };
  const std::string tdtFrontEnd = kTdtFolder + "/nemo128.onnx";
  const std::string tdtEncoder = kTdtFolder + "/encoder-model.onnx";
  const std::string splitEncoder = kTdtFolder + "/Encoder.onnx";
  const std::string splitJoint = kTdtFolder + "/JointDecision.onnx";
  const std::string pastFeatures = " frames, past the 126 that output \"features\" holds";
  const std::string pastOutputs = " frames, past the 16 that output \"outputs\" holds";
  const std::string pastEmbeddings = " frames, past the 13 that output \"chunk_pre_encode_embs\" holds";
  const std::string pastEncoder = " frames, past the 188 that output \"encoder\" holds";
  const struct Case {
    const char* name;
    std::function<Family()> family;
    std::string file;  // the graph edited, in the family's folder
    std::string output;
    float value;  // 0 and no edit: the graph as written, the control
    int64_t lastAxis;
    int64_t index;
    std::string expected;
    Edit edit{};  // instead of the value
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
      // The front end counts floor(20000 / 160) = 125 of its 126 frames; the published front ends
      // of 2025 count all 126.
      {"TDT features_lens 126, as the front ends of 2025 count", [&] { return tdt(); }, tdtFrontEnd,
       "features_lens", 0, 0, 0, "hello world", setTo(126)},
      {"TDT features_lens -1", [&] { return tdt(); }, tdtFrontEnd, "features_lens", 0, 0, 0,
       asrFault("nemo128", "features_lens", "holds the count -1, below 0"), setTo(-1)},
      {"TDT features_lens 0", [&] { return tdt(); }, tdtFrontEnd, "features_lens", 0, 0, 0,
       asrFault("nemo128", "features_lens",
                "counts 0 frames where its input \"waveforms_lens\" of 20000 gives 125 or 126"),
       setTo(0)},
      {"TDT features_lens one short", [&] { return tdt(); }, tdtFrontEnd, "features_lens", 0, 0, 0,
       asrFault("nemo128", "features_lens",
                "counts 124 frames where its input \"waveforms_lens\" of 20000 gives 125 or 126"),
       setTo(124)},
      {"TDT features_lens past its frames", [&] { return tdt(); }, tdtFrontEnd, "features_lens", 0, 0, 0,
       asrFault("nemo128", "features_lens", "counts 127" + pastFeatures), setTo(127)},
      {"TDT features_lens 2^31", [&] { return tdt(); }, tdtFrontEnd, "features_lens", 0, 0, 0,
       asrFault("nemo128", "features_lens", "counts 2147483648" + pastFeatures), setTo(k2To31)},
      {"TDT features_lens 2^32 + 2", [&] { return tdt(); }, tdtFrontEnd, "features_lens", 0, 0, 0,
       asrFault("nemo128", "features_lens", "counts 4294967298" + pastFeatures), setTo(k2To32Plus2)},
      // The encoder counts ceil(125 / 8) = 16 of its 16 frames.
      {"TDT encoded_lengths -1", [&] { return tdt(); }, tdtEncoder, "encoded_lengths", 0, 0, 0,
       asrFault("encoder-model", "encoded_lengths", "holds the count -1, below 0"), setTo(-1)},
      {"TDT encoded_lengths 0", [&] { return tdt(); }, tdtEncoder, "encoded_lengths", 0, 0, 0,
       asrFault("encoder-model", "encoded_lengths",
                "counts 0 frames where its input \"length\" of 125 gives 16"),
       setTo(0)},
      {"TDT encoded_lengths 8: half the words", [&] { return tdt(); }, tdtEncoder, "encoded_lengths", 0, 0, 0,
       asrFault("encoder-model", "encoded_lengths",
                "counts 8 frames where its input \"length\" of 125 gives 16"),
       setTo(8)},
      {"TDT encoded_lengths past its frames", [&] { return tdt(); }, tdtEncoder, "encoded_lengths", 0, 0, 0,
       asrFault("encoder-model", "encoded_lengths", "counts 17" + pastOutputs), setTo(17)},
      {"TDT encoded_lengths 2^31", [&] { return tdt(); }, tdtEncoder, "encoded_lengths", 0, 0, 0,
       asrFault("encoder-model", "encoded_lengths", "counts 2147483648" + pastOutputs), setTo(k2To31)},
      {"TDT encoded_lengths 2^32 + 2", [&] { return tdt(); }, tdtEncoder, "encoded_lengths", 0, 0, 0,
       asrFault("encoder-model", "encoded_lengths", "counts 4294967298" + pastOutputs), setTo(k2To32Plus2)},
      // The split layout counts ceil(20480 / 1280) = 16 of its 188 frames, in 32 bits; no published
      // version of it is known, so any count from 16 to 188 is taken.
      {"split TDT control", [&] { return splitTdt(); }, splitJoint, "token_id", 0, 0, 0, "hello world"},
      {"split TDT encoder_length 17: the same words", [&] { return splitTdt(); }, splitEncoder,
       "encoder_length", 0, 0, 0, "hello world", setTo(17)},
      {"split TDT encoder_length -1", [&] { return splitTdt(); }, splitEncoder, "encoder_length", 0, 0, 0,
       asrFault("Encoder", "encoder_length", "holds the count -1, below 0"), setTo(-1)},
      {"split TDT encoder_length 0", [&] { return splitTdt(); }, splitEncoder, "encoder_length", 0, 0, 0,
       asrFault("Encoder", "encoder_length",
                "counts 0 frames where its input \"audio_length\" of 20480 gives at least 16"),
       setTo(0)},
      {"split TDT encoder_length past its frames", [&] { return splitTdt(); }, splitEncoder, "encoder_length",
       0, 0, 0, asrFault("Encoder", "encoder_length", "counts 189" + pastEncoder), setTo(189)},
      {"split TDT encoder_length 2^31, which 32 bits hold as -2^31", [&] { return splitTdt(); }, splitEncoder,
       "encoder_length", 0, 0, 0,
       asrFault("Encoder", "encoder_length", "holds the count -2147483648, below 0"), setTo(k2To31)},
      {"split TDT encoder_length 2^32 + 2, which 32 bits hold as 2", [&] { return splitTdt(); }, splitEncoder,
       "encoder_length", 0, 0, 0,
       asrFault("Encoder", "encoder_length",
                "counts 2 frames where its input \"audio_length\" of 20480 gives at least 16"),
       setTo(k2To32Plus2)},
      {"split TDT token id past the vocabulary", [&] { return splitTdt(); }, splitJoint, "token_id", 0, 0, 0,
       asrFault("JointDecision", "token_id", "holds the index 8193, outside [0, 8193)"), setTo(8193)},
      {"split TDT token id -1", [&] { return splitTdt(); }, splitJoint, "token_id", 0, 0, 0,
       asrFault("JointDecision", "token_id", "holds the index -1, outside [0, 8193)"), setTo(-1)},
      // A vocabulary shorter than the model's range: the word it lacks is never dropped unseen.
      {"split TDT vocabulary without \"\u2581world\"", [&] { return splitTdt(); },
       kTdtFolder + "/parakeet_vocab.json", "", 0, 0, 0,
       "failed: ASR processing failed: the joint gave the token id 3, which parakeet_vocab.json does not "
       "name "
       "(it names 2 tokens)",
       [](const fs::path& file, const std::string&) {
         std::ofstream(file, std::ios::trunc) << R"({"1":"\u2581he","2":"llo"})";
       }},
      {"EOU token id past the vocabulary", [&] { return eou(); }, "joint_decision.int8.onnx", "token_id", 0,
       0, 0, asrFault("joint_decision.int8", "token_id", "holds the index 1027, outside [0, 1027)"),
       setTo(1027)},
      {"EOU token id -1", [&] { return eou(); }, "joint_decision.int8.onnx", "token_id", 0, 0, 0,
       asrFault("joint_decision.int8", "token_id", "holds the index -1, outside [0, 1027)"), setTo(-1)},
      // One voice's windows are nobody's, never the other voice's.
      {"offline diarizer NaN in one voice's embeddings", [&] { return offlineDiarizer(); },
       "wespeaker-voxceleb-resnet34-LM/voxceleb_resnet34_LM.onnx", "embs", 0, 0, 0,
       "S1 S1 unassigned from 5 s unassigned from 15 s ",
       [](const fs::path& file, const std::string& output) {
         onnxgraph::spoilRowsPeakingAt(file, output, kNaN, kSecondVoiceBand);
       }},
      // The chunk's pre-encoder counts ceil(104 / 8) = 13 of its 13 frames.
      {"Sortformer chunk_pre_encode_lengths -1", [&] { return sortformer(); },
       "diar_streaming_sortformer_4spk-v2.onnx", "chunk_pre_encode_lengths", 0, 0, 0,
       "failed: Inference failed: diar_streaming_sortformer_4spk-v2: output \"chunk_pre_encode_lengths\" "
       "holds the count -1, below 0",
       setTo(-1)},
      {"Sortformer chunk_pre_encode_lengths 0", [&] { return sortformer(); },
       "diar_streaming_sortformer_4spk-v2.onnx", "chunk_pre_encode_lengths", 0, 0, 0,
       "failed: Inference failed: diar_streaming_sortformer_4spk-v2: output \"chunk_pre_encode_lengths\" "
       "counts 0 frames where its input \"chunk_lengths\" of 104 gives at least 13",
       setTo(0)},
      {"Sortformer chunk_pre_encode_lengths past its frames", [&] { return sortformer(); },
       "diar_streaming_sortformer_4spk-v2.onnx", "chunk_pre_encode_lengths", 0, 0, 0,
       "failed: Inference failed: diar_streaming_sortformer_4spk-v2: output \"chunk_pre_encode_lengths\" "
       "counts 1000" +
           pastEmbeddings,
       setTo(1000)},
      {"Sortformer chunk_pre_encode_lengths 2^31", [&] { return sortformer(); },
       "diar_streaming_sortformer_4spk-v2.onnx", "chunk_pre_encode_lengths", 0, 0, 0,
       "failed: Inference failed: diar_streaming_sortformer_4spk-v2: output \"chunk_pre_encode_lengths\" "
       "counts 2147483648" +
           pastEmbeddings,
       setTo(k2To31)},
      {"Sortformer chunk_pre_encode_lengths 2^32 + 2", [&] { return sortformer(); },
       "diar_streaming_sortformer_4spk-v2.onnx", "chunk_pre_encode_lengths", 0, 0, 0,
       "failed: Inference failed: diar_streaming_sortformer_4spk-v2: output \"chunk_pre_encode_lengths\" "
       "counts 4294967298" +
           pastEmbeddings,
       setTo(k2To32Plus2)},
      // A failed window's words are missing from the final text, which is refused.
      {"streaming TDT control", [&] { return streamingTdt(); }, tdtEncoder, "encoded_lengths", 0, 0, 0,
       "hello world"},
      {"streaming TDT NaN in the joint", [&] { return streamingTdt(); },
       kTdtFolder + "/decoder_joint-model.onnx", "outputs", kNaN, 10, 0,
       "failed: Model processing failed: ASR processing failed: decoder_joint-model: output \"outputs" +
           notFinite},
      {"streaming TDT encoded_lengths 0", [&] { return streamingTdt(); }, tdtEncoder, "encoded_lengths", 0, 0,
       0,
       "failed: Model processing failed: " +
           asrFault("encoder-model", "encoded_lengths",
                    "counts 0 frames where its input \"length\" of 128 gives 16")
               .substr(8),
       setTo(0)},
  };
  // Each family's graphs are written once and copied for each of its cases.
  std::map<std::string, fs::path> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path models = folder / c.name;
    const Family family = c.family();
    const auto [pristine, first] = written.try_emplace(family.name, folder / "written" / family.name);
    if (first) {
      fs::create_directories(pristine->second);
      family.write(pristine->second);
    }
    fs::copy(pristine->second, models, fs::copy_options::recursive);
    if (c.edit) {
      c.edit(models / c.file, c.output);
    } else if (c.value != 0) {
      onnxgraph::spoilOutput(models / c.file, c.output, c.value, c.lastAxis, c.index);
    }
    EXPECT_EQ(family.call(models), c.expected);
  }
}

}  // namespace
}  // namespace vocalframe::platform::testing
