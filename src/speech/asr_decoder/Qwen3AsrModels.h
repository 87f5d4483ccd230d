#pragma once
// The decoder-only recogniser's model set: the audio encoder, the decoder with explicit
// cache tensors, the token embedding table (311 MB of half floats, mapped read-only and
// converted one row at a time) and the vocabulary; where they live, how they are fetched
// and loaded, and the recogniser's error. Loading blocks the calling thread; the loaded
// set is shared by copies and read from one actor at a time.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "speech/foundation/AppLogger.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/MLModel.h"
#include "speech/foundation/ModelRuntime.h"
#include "speech/foundation/PackageError.h"
#include "speech/foundation/RawSampleFile.h"

namespace vocalframe::asr_decoder {

enum class Qwen3AsrError { modelNotFound, encoderFailed, decoderFailed, generationFailed, invalidVocabulary };

class Qwen3AsrException : public foundation::PackageError<Qwen3AsrError> {
 public:
  static Qwen3AsrException modelNotFound(const std::string& name);
  static Qwen3AsrException encoderFailed(const std::string& text);
  static Qwen3AsrException decoderFailed(const std::string& text);
  static Qwen3AsrException generationFailed(const std::string& text);
  static Qwen3AsrException invalidVocabulary();

 private:
  using PackageError::PackageError;
};

// "qwen3_asr_embeddings.bin": vocab size and hidden size as little-endian 32-bit words,
// then one row of half floats per token id.
class EmbeddingWeights {
 public:
  // Throws invalidVocabulary below 8 bytes and generationFailed for another vocab size,
  // hidden size or file length than the recogniser's (tested in that order).
  explicit EmbeddingWeights(const std::filesystem::path& file);

  int64_t vocabSize() const { return vocabSize_; }
  int64_t hiddenSize() const { return hiddenSize_; }
  // Row `id` in single precision; zeros for an id outside the table.
  std::vector<float> embedding(int64_t id) const;
  void embedding(int64_t id, std::span<float> destination) const;
  std::vector<std::vector<float>> embeddings(std::span<const int32_t> ids) const;

 private:
  std::shared_ptr<const foundation::MappedBytes> data_;
  int64_t vocabSize_ = 0;
  int64_t hiddenSize_ = 0;
};

struct Qwen3AsrModels {
  std::shared_ptr<foundation::MLModel> audioEncoder;
  std::shared_ptr<foundation::MLModel> decoderStateful;
  std::shared_ptr<const EmbeddingWeights> embeddingWeights;
  std::map<int64_t, std::string> vocabulary;

  // The encoder, the decoder, the embedding table and "vocab.json".
  static const std::vector<std::string>& requiredFiles();
  static std::filesystem::path defaultCacheDirectory();
  static std::filesystem::path defaultModelDirectory();
  static bool modelsExist(const std::filesystem::path& folder);
  // The model folder: the given one, else the default; fetched into the default folder
  // under the cache root when files are missing or `force` is set.
  static std::filesystem::path download(foundation::DownloadUtils& downloads,
                                        const std::optional<std::filesystem::path>& folder, bool force);
  static Qwen3AsrModels load(const std::filesystem::path& folder, foundation::ModelRuntime& runtime,
                             const foundation::ModelOptions& options = {});
  static Qwen3AsrModels downloadAndLoad(foundation::DownloadUtils& downloads,
                                        foundation::ModelRuntime& runtime,
                                        const std::optional<std::filesystem::path>& folder,
                                        const foundation::ModelOptions& options = {});
  // "<name>.onnx" of the folder; modelNotFound(name) when it is missing.
  static std::shared_ptr<foundation::MLModel> loadModel(const std::string& name,
                                                        const std::filesystem::path& folder,
                                                        foundation::ModelRuntime& runtime,
                                                        const foundation::ModelOptions& options);
  static std::shared_ptr<const EmbeddingWeights> loadEmbeddings(const std::filesystem::path& folder);
  // "vocab.json" (piece → id) inverted; invalidVocabulary unless an object of integers.
  static std::map<int64_t, std::string> loadVocabulary(const std::filesystem::path& folder);
};

}  // namespace vocalframe::asr_decoder
