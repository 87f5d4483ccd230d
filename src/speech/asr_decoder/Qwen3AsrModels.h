#pragma once
// The decoder-only recogniser's model set, as its public release lays it out: the
// convolutional front end, the audio encoder, the decoder (which embeds the prompt's ids
// itself and hands back the keys and values of the positions it was fed) and the
// vocabulary; where they live, how they are loaded and checked, and the recogniser's
// error. Loading blocks the calling thread; the loaded set is shared by copies and read
// from one actor at a time.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "speech/foundation/MLModel.h"
#include "speech/foundation/ModelRuntime.h"
#include "speech/foundation/PackageError.h"

namespace vocalframe::asr_decoder {

enum class Qwen3AsrError {
  modelNotFound,
  encoderFailed,
  decoderFailed,
  generationFailed,
  invalidVocabulary,
  modelMismatch,
};

class Qwen3AsrException : public foundation::PackageError<Qwen3AsrError> {
 public:
  static Qwen3AsrException modelNotFound(const std::string& name);
  static Qwen3AsrException encoderFailed(const std::string& text);
  static Qwen3AsrException decoderFailed(const std::string& text);
  static Qwen3AsrException generationFailed(const std::string& text);
  static Qwen3AsrException invalidVocabulary();
  // A graph whose inputs or outputs are not those the recogniser feeds and reads.
  static Qwen3AsrException modelMismatch(const std::string& text);

 private:
  using PackageError::PackageError;
};

// The decoder's key-value caches as its graph declares them: every input after the four
// named ones, in order, each of fixed shape [1, capacity, …] and answered by the output at
// the same place after "logits", which holds the rows of the positions fed.
struct Qwen3DecoderCaches {
  int64_t capacity = 0;
  foundation::TensorElementType elementType = foundation::TensorElementType::float32;
  std::vector<std::string> inputNames;
  std::vector<std::string> outputNames;
  std::vector<int64_t> shape;  // every cache's shape; dimension 1 is the capacity
};

struct Qwen3AsrModels {
  std::shared_ptr<foundation::MLModel> convFrontend;
  std::shared_ptr<foundation::MLModel> encoder;
  std::shared_ptr<foundation::MLModel> decoder;
  Qwen3DecoderCaches caches;
  std::map<int64_t, std::string> vocabulary;

  // The three graphs and the tokenizer's "vocab.json".
  static const std::vector<std::string>& requiredFiles();
  static std::filesystem::path defaultCacheDirectory();
  // The folder the release's archive unpacks into, under the cache root.
  static std::filesystem::path defaultModelDirectory();
  static bool modelsExist(const std::filesystem::path& folder);
  // Throws modelNotFound naming the first file missing and the archive that holds it,
  // modelMismatch naming the graph and what does not fit, and the runtime's errors.
  static Qwen3AsrModels load(const std::filesystem::path& folder, foundation::ModelRuntime& runtime,
                             const foundation::ModelOptions& options = {});
  // "tokenizer/vocab.json" (piece → id) inverted; invalidVocabulary unless an object of integers.
  static std::map<int64_t, std::string> loadVocabulary(const std::filesystem::path& folder);
};

}  // namespace vocalframe::asr_decoder
