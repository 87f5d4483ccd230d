#pragma once
// The file names of every model family and the files that must all be present
// before a family counts as downloaded. A model is named by its stem and by its
// file name, the stem plus ".onnx"; an ONNX file whose weights exceed the
// format's 2 GB limit keeps them in "<file>.data" beside it. Constants; any thread.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "speech/diarization/SortformerConfig.h"
#include "speech/foundation/Repo.h"

namespace vocalframe::foundation::ModelNames {

inline constexpr const char* kModelExtension = ".onnx";

// The speaker-segmentation graph of the diarizer repository and the
// speaker-embedding graph of its own repository, as published.
namespace Diarizer {
inline constexpr const char* segmentation = "model";
inline constexpr const char* embedding = "voxceleb_resnet34_LM";
inline constexpr const char* segmentationFile = "model.onnx";
inline constexpr const char* embeddingFile = "voxceleb_resnet34_LM.onnx";
const std::set<std::string>& requiredModels();
const std::set<std::string>& embeddingModels();
}  // namespace Diarizer

// The offline diarizer reads the chunked one's segmentation and embedding graphs.
namespace OfflineDiarizer {
inline constexpr const char* segmentation = "Segmentation";
inline constexpr const char* embedding = "Embedding";
inline constexpr const char* segmentationFile = Diarizer::segmentationFile;
inline constexpr const char* embeddingFile = Diarizer::embeddingFile;
inline constexpr const char* segmentationPath = segmentationFile;
inline constexpr const char* embeddingPath = embeddingFile;
const std::set<std::string>& requiredModels();
}  // namespace OfflineDiarizer

// The offline diarizer's PLDA arrays, as NumPy archives.
namespace PLDA {
inline constexpr const char* transformFile = "xvec_transform.npz";
inline constexpr const char* modelFile = "plda.npz";
// The most bytes the array members of one of them may take together: the larger archive's
// arrays, lda (256 × 128) and the two means (256 and 128), in float64, with room for their
// headers. The published files hold kilobytes.
inline constexpr std::uint64_t maxArchiveBytes = (256 * 128 + 256 + 128) * 8 + 64 * 1024;
const std::set<std::string>& requiredModels();
}  // namespace PLDA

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
inline constexpr const char* sileroVad = "silero_vad_v6";
// As the app installs it; a copy placed in the models folder takes this name too.
inline constexpr const char* sileroVadFile = "silero_vad_v6.onnx";
const std::set<std::string>& requiredModels();
}  // namespace VAD

// The streaming end-of-utterance model as a community export publishes it: the cache-aware
// encoder, the prediction network and the joint's arg-max decision, each in its int8 form,
// and the id-to-piece vocabulary.
namespace ParakeetEOU {
inline constexpr const char* encoder = "streaming_encoder";
inline constexpr const char* decoder = "decoder";
inline constexpr const char* joint = "joint_decision";
inline constexpr const char* encoderFile = "streaming_encoder.int8.onnx";
inline constexpr const char* decoderFile = "decoder.int8.onnx";
inline constexpr const char* jointFile = "joint_decision.int8.onnx";
inline constexpr const char* vocabularyFile = "vocab.json";
const std::set<std::string>& requiredModels();
}  // namespace ParakeetEOU

// The decoder-only recogniser's public release, an archive that unpacks into a folder of
// its name: the convolutional front end, the audio encoder and the decoder (int8 weights),
// and the byte-level BPE tokenizer's folder.
namespace Qwen3ASR {
inline constexpr const char* convFrontendFile = "conv_frontend.onnx";
inline constexpr const char* encoderFile = "encoder.int8.onnx";
inline constexpr const char* decoderFile = "decoder.int8.onnx";
inline constexpr const char* vocabularyFile = "tokenizer/vocab.json";
inline constexpr const char* archive = "sherpa-onnx-qwen3-asr-0.6B-int8-2026-03-25.tar.bz2";
const std::set<std::string>& requiredModels();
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
// The public export takes chunk, cache and FIFO lengths from the caller, so
// one file serves every variant; the variants are the settings it runs with.
inline constexpr const char* defaultBundle = "diar_streaming_sortformer_4spk-v2.onnx";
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

// The files besides the required ones that the family's loader reads when the
// repository has them (a configuration, a vocabulary or tokenizer of that layout);
// a download fetches these and no others.
std::set<std::string> getOptionalFileNames(Repo repo, const std::optional<std::string>& variant);

}  // namespace vocalframe::foundation::ModelNames
