#include "speech/foundation/ModelNames.h"

namespace vocalframe::foundation::ModelNames {

const std::set<std::string>& Diarizer::requiredModels() {
  static const std::set<std::string> names{segmentationFile};
  return names;
}

const std::set<std::string>& Diarizer::embeddingModels() {
  static const std::set<std::string> names{embeddingFile};
  return names;
}

const std::set<std::string>& OfflineDiarizer::requiredModels() {
  static const std::set<std::string> names{segmentationFile};
  return names;
}

const std::set<std::string>& PLDA::requiredModels() {
  static const std::set<std::string> names{transformFile, modelFile};
  return names;
}

const std::set<std::string>& ASR::requiredModels() {
  static const std::set<std::string> names{preprocessorFile, encoderFile, decoderFile, jointFile};
  return names;
}

const std::set<std::string>& ASR::Published::requiredModels(bool int8) {
  static const std::set<std::string> full{frontEndFile, encoderFile, decoderJointFile, vocabularyFile};
  static const std::set<std::string> quantised{frontEndFile, encoderInt8File, decoderJointInt8File,
                                               vocabularyFile};
  return int8 ? quantised : full;
}

const std::set<std::string>& CTC::requiredModels() {
  static const std::set<std::string> names{melSpectrogramFile, audioEncoderFile};
  return names;
}

const std::set<std::string>& CTC::Published::requiredModels(bool int8) {
  static const std::set<std::string> full{modelFile, vocabularyFile};
  static const std::set<std::string> quantised{modelInt8File, vocabularyFile};
  return int8 ? quantised : full;
}

const std::set<std::string>& VAD::requiredModels() {
  static const std::set<std::string> names{sileroVadFile};
  return names;
}

const std::set<std::string>& ParakeetEOU::requiredModels() {
  static const std::set<std::string> names{encoderFile, decoderFile, jointFile, vocabularyFile};
  return names;
}

const std::set<std::string>& Qwen3ASR::requiredModels() {
  static const std::set<std::string> names{convFrontendFile, encoderFile, decoderFile, vocabularyFile};
  return names;
}

const std::set<std::string>& PocketTTS::requiredModels() {
  static const std::set<std::string> names{textConditionerFile, flowLmMainFile, flowLmFlowFile,
                                           mimiDecoderFile, tokenizerFile};
  return names;
}

const std::set<std::string>& PocketTTS::voiceCloningModels() {
  static const std::set<std::string> names{mimiEncoderFile};
  return names;
}

std::string Sortformer::name(Variant variant) {
  switch (variant) {
    case Variant::defaultVariant:
      return "SortformerV2";
    case Variant::nvidiaLowLatency:
      return "SortformerNvidiaLowV2";
    case Variant::nvidiaHighLatency:
      return "SortformerNvidiaHighV2";
  }
  return {};
}

std::string Sortformer::fileName(Variant) { return defaultBundle; }

const diarization::SortformerConfig& Sortformer::config(Variant variant) {
  switch (variant) {
    case Variant::nvidiaLowLatency:
      return diarization::SortformerConfig::nvidiaLowLatency();
    case Variant::nvidiaHighLatency:
      return diarization::SortformerConfig::nvidiaHighLatency();
    case Variant::defaultVariant:
      break;
  }
  return diarization::SortformerConfig::defaultConfiguration();
}

bool Sortformer::matches(Variant variant, const diarization::SortformerConfig& candidate) {
  return config(variant).isCompatible(candidate);
}

std::optional<std::string> Sortformer::bundle(const diarization::SortformerConfig& candidate) {
  for (Variant variant : allVariants) {
    if (matches(variant, candidate)) return fileName(variant);
  }
  return std::nullopt;
}

std::set<std::string> Sortformer::requiredModels() {
  std::set<std::string> names;
  for (Variant variant : allVariants) names.insert(fileName(variant));
  return names;
}

int TTS::maxDurationSeconds(Variant variant) { return variant == Variant::fiveSecond ? 5 : 15; }

std::string TTS::fileName(Variant variant) {
  return variant == Variant::fiveSecond ? "kokoro_21_5s.onnx" : "kokoro_21_15s.onnx";
}

std::set<std::string> TTS::requiredModels() {
  return {fileName(Variant::fiveSecond), fileName(Variant::fifteenSecond)};
}

std::set<std::string> getRequiredModelNames(Repo repo, const std::optional<std::string>& variant) {
  const bool int8 = variant == ASR::Published::int8Variant;
  const bool published = int8 || variant == ASR::Published::variant;
  switch (repo) {
    case Repo::vad:
      return VAD::requiredModels();
    case Repo::parakeet:
    case Repo::parakeetV2:
      return published ? ASR::Published::requiredModels(int8) : ASR::requiredModels();
    case Repo::parakeetCtc110m:
    case Repo::parakeetCtc06b:
      return published ? CTC::Published::requiredModels(int8) : CTC::requiredModels();
    case Repo::parakeetEou160:
    case Repo::parakeetEou320:
      return ParakeetEOU::requiredModels();
    case Repo::diarizer:
      return variant == "offline" ? OfflineDiarizer::requiredModels() : Diarizer::requiredModels();
    case Repo::kokoro:
      return TTS::requiredModels();
    case Repo::sortformer:
      return Sortformer::requiredModels();
    case Repo::pocketTts:
      return variant == PocketTTS::voiceCloningVariant ? PocketTTS::voiceCloningModels()
                                                       : PocketTTS::requiredModels();
    case Repo::qwen3Asr:
      return Qwen3ASR::requiredModels();
    case Repo::speakerEmbedding:
      return Diarizer::embeddingModels();
    case Repo::plda:
      return PLDA::requiredModels();
  }
  return {};
}

std::set<std::string> getOptionalFileNames(Repo repo, const std::optional<std::string>& variant) {
  const bool published = variant == ASR::Published::int8Variant || variant == ASR::Published::variant;
  switch (repo) {
    case Repo::parakeet:
    case Repo::parakeetV2:
      return {published ? ASR::Published::configFile : ASR::vocabularyFile};
    case Repo::parakeetCtc110m:
    case Repo::parakeetCtc06b:
      // The vocabulary model's tokenizer reads "tokenizer.json" where the folder has one.
      return {published ? CTC::Published::configFile : CTC::vocabularyFile, "tokenizer.json",
              "tokenizer_config.json"};
    default:
      return {};
  }
}

}  // namespace vocalframe::foundation::ModelNames
