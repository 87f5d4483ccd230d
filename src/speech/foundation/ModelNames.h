#pragma once
// The file names of every model family and the files that must all be present
// before a family counts as downloaded. A model is named by its stem and by its
// file name, the stem plus ".onnx"; an ONNX file whose weights exceed the
// format's 2 GB limit keeps them in "<file>.data" beside it. Constants; any thread.

#include <optional>
#include <set>
#include <string>

#include "speech/diarization/SortformerConfig.h"
#include "speech/foundation/Repo.h"

namespace vocalframe::foundation::ModelNames {

inline constexpr const char* kModelExtension = ".onnx";

namespace Diarizer {
inline constexpr const char* segmentation = "pyannote_segmentation";
inline constexpr const char* embedding = "wespeaker_v2";
inline constexpr const char* segmentationFile = "pyannote_segmentation.onnx";
inline constexpr const char* embeddingFile = "wespeaker_v2.onnx";
const std::set<std::string>& requiredModels();
}  // namespace Diarizer

namespace OfflineDiarizer {
inline constexpr const char* segmentation = "Segmentation";
inline constexpr const char* fbank = "FBank";
inline constexpr const char* embedding = "Embedding";
inline constexpr const char* pldaRho = "PldaRho";
inline constexpr const char* segmentationFile = "Segmentation.onnx";
inline constexpr const char* fbankFile = "FBank.onnx";
inline constexpr const char* embeddingFile = "Embedding.onnx";
inline constexpr const char* pldaRhoFile = "PldaRho.onnx";
inline constexpr const char* segmentationPath = segmentationFile;
inline constexpr const char* fbankPath = fbankFile;
inline constexpr const char* embeddingPath = embeddingFile;
inline constexpr const char* pldaRhoPath = pldaRhoFile;
const std::set<std::string>& requiredModels();
}  // namespace OfflineDiarizer

namespace ASR {
inline constexpr const char* preprocessor = "Preprocessor";
inline constexpr const char* encoder = "Encoder";
inline constexpr const char* decoder = "Decoder";
inline constexpr const char* joint = "JointDecision";
inline constexpr const char* preprocessorFile = "Preprocessor.onnx";
inline constexpr const char* encoderFile = "Encoder.onnx";
inline constexpr const char* decoderFile = "Decoder.onnx";
inline constexpr const char* jointFile = "JointDecision.onnx";
inline constexpr const char* vocabularyFile = "parakeet_vocab.json";
const std::set<std::string>& requiredModels();

// The same model family as the exporter of its training toolkit writes it: a
// front end, an encoder and one graph for the prediction network and the joint,
// each also as a dynamically quantised ".int8" form.
namespace Published {
inline constexpr const char* configFile = "config.json";
inline constexpr const char* frontEndFile = "nemo128.onnx";
inline constexpr const char* encoderFile = "encoder-model.onnx";
inline constexpr const char* encoderInt8File = "encoder-model.int8.onnx";
inline constexpr const char* decoderJointFile = "decoder_joint-model.onnx";
inline constexpr const char* decoderJointInt8File = "decoder_joint-model.int8.onnx";
inline constexpr const char* vocabularyFile = "vocab.txt";
// The variants that select this layout's required files, in either precision.
inline constexpr const char* variant = "published";
inline constexpr const char* int8Variant = "published-int8";
const std::set<std::string>& requiredModels(bool int8);
}  // namespace Published
}  // namespace ASR

namespace CTC {
inline constexpr const char* melSpectrogram = "MelSpectrogram";
inline constexpr const char* audioEncoder = "AudioEncoder";
inline constexpr const char* melSpectrogramFile = "MelSpectrogram.onnx";
inline constexpr const char* audioEncoderFile = "AudioEncoder.onnx";
inline constexpr const char* vocabularyFile = "vocab.json";
const std::set<std::string>& requiredModels();

// The same model as the exporter of its training toolkit writes it: one graph from
// log-mel features to per-frame log-probabilities (also as a dynamically quantised
// ".int8" form), its configuration and a line-per-piece vocabulary with the blank
// last. Selected by the recogniser's published variants.
namespace Published {
inline constexpr const char* configFile = "config.json";
inline constexpr const char* modelFile = "model.onnx";
inline constexpr const char* modelInt8File = "model.int8.onnx";
inline constexpr const char* vocabularyFile = "vocab.txt";
const std::set<std::string>& requiredModels(bool int8);
}  // namespace Published
}  // namespace CTC

namespace VAD {
inline constexpr const char* sileroVad = "silero-vad-unified-256ms-v6.0.0";
inline constexpr const char* sileroVadFile = "silero-vad-unified-256ms-v6.0.0.onnx";
const std::set<std::string>& requiredModels();
}  // namespace VAD

namespace ParakeetEOU {
inline constexpr const char* encoder = "streaming_encoder";
inline constexpr const char* decoder = "decoder";
inline constexpr const char* joint = "joint_decision";
inline constexpr const char* encoderFile = "streaming_encoder.onnx";
inline constexpr const char* decoderFile = "decoder.onnx";
inline constexpr const char* jointFile = "joint_decision.onnx";
inline constexpr const char* vocabularyFile = "vocab.json";
const std::set<std::string>& requiredModels();
}  // namespace ParakeetEOU

// The decoder-only recogniser's decoder keeps its key-value cache in explicit tensors
// instead of a runtime state: inputs "key_cache" and "value_cache", outputs
// "key_cache_out" and "value_cache_out", all four of one shape [layers, key-value heads,
// 512, head width] that the model declares. A pass over L positions with an attention
// mask of width K reads the cache's first K − L positions and writes its L new keys and
// values at positions K − L … K − 1; every other position passes through unchanged.
namespace Qwen3ASR {
inline constexpr const char* audioEncoderFile = "qwen3_asr_audio_encoder.onnx";
inline constexpr const char* embeddingFile = "qwen3_asr_embedding.onnx";
inline constexpr const char* decoderStatefulFile = "qwen3_asr_decoder_stateful.onnx";
inline constexpr const char* decoderFullFile = "qwen3_asr_decoder_full.onnx";
inline constexpr const char* lmHeadFile = "qwen3_asr_lm_head.onnx";
inline constexpr const char* decoderStackFile = "qwen3_asr_decoder_stack.onnx";
inline constexpr const char* decoderPrefillFile = "qwen3_asr_decoder_prefill.onnx";
inline constexpr const char* embeddingsFile = "qwen3_asr_embeddings.bin";
const std::set<std::string>& requiredModels();
const std::set<std::string>& pipelineModels();
}  // namespace Qwen3ASR

namespace PocketTTS {
inline constexpr const char* textConditionerFile = "onnx/text_conditioner.onnx";
inline constexpr const char* flowLmMainFile = "onnx/flow_lm_main.onnx";
inline constexpr const char* flowLmFlowFile = "onnx/flow_lm_flow.onnx";
inline constexpr const char* mimiDecoderFile = "onnx/mimi_decoder.onnx";
inline constexpr const char* mimiEncoderFile = "onnx/mimi_encoder.onnx";
inline constexpr const char* tokenizerFile = "tokenizer.model";
// Stock voices: voice files (1 to 250 frames of 1024 floats) named "<voice>.bin".
inline constexpr const char* voicesDirectory = "voices";
// The downloader's variant that fetches the voice-cloning encoder alone.
inline constexpr const char* voiceCloningVariant = "voice-cloning";
const std::set<std::string>& requiredModels();
const std::set<std::string>& voiceCloningModels();
}  // namespace PocketTTS

namespace Sortformer {
enum class Variant { defaultVariant, nvidiaLowLatency, nvidiaHighLatency };
inline constexpr Variant allVariants[] = {Variant::defaultVariant, Variant::nvidiaLowLatency,
                                          Variant::nvidiaHighLatency};
inline constexpr Variant defaultVariant = Variant::defaultVariant;
inline constexpr const char* defaultBundle = "SortformerV2.onnx";
std::string name(Variant variant);
std::string fileName(Variant variant);
const diarization::SortformerConfig& config(Variant variant);
// The variant's preset is compatible with the configuration.
bool matches(Variant variant, const diarization::SortformerConfig& config);
std::optional<std::string> bundle(const diarization::SortformerConfig& config);
std::set<std::string> requiredModels();
}  // namespace Sortformer

namespace TTS {
enum class Variant { fiveSecond, fifteenSecond };
inline constexpr Variant defaultVariant = Variant::fifteenSecond;
inline constexpr const char* defaultBundle = "kokoro_21_15s.onnx";
int maxDurationSeconds(Variant variant);
std::string fileName(Variant variant);
std::set<std::string> requiredModels();
}  // namespace TTS

// The required set of the family serving `repo`; `variant` matters only for the
// diarizer ("offline" exactly selects the offline family).
std::set<std::string> getRequiredModelNames(Repo repo, const std::optional<std::string>& variant);

}  // namespace vocalframe::foundation::ModelNames
