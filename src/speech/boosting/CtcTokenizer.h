#pragma once
// Turns text (a vocabulary term, the words of a transcript span) into the token ids
// of the CTC model, without special tokens. Its backend is the tokenizer read from
// the model folder's tokenizer files, or built from its piece list; a loaded
// tokenizer is immutable and may be used from any thread.

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace vocalframe::boosting {

class CtcTokenizer {
 public:
  // What does the encoding; the tokenizer files' reader is the production one.
  class Backend {
   public:
    virtual ~Backend() = default;
    virtual std::vector<int> encode(std::string_view text) const = 0;
  };

  explicit CtcTokenizer(std::shared_ptr<const Backend> backend) : backend_(std::move(backend)) {}

  // The folder of the 110M CTC variant (which the published 0.6B model serves)
  // under the models folder, whatever variant is in use.
  static std::filesystem::path defaultModelDirectory();
  static std::shared_ptr<const CtcTokenizer> load();
  // Reads "tokenizer.json" and "tokenizer_config.json" from `folder`, or, without
  // "tokenizer.json", the published piece list "vocab.txt"; throws
  // CtcTokenizerException (tokenizerNotFound, missingFile, initializationFailed).
  static std::shared_ptr<const CtcTokenizer> loadFromDirectory(const std::filesystem::path& folder);

  // Ids in text order; never fails, an empty text may give no ids.
  std::vector<int> encode(std::string_view text) const { return backend_->encode(text); }

 private:
  std::shared_ptr<const Backend> backend_;
};

}  // namespace vocalframe::boosting
