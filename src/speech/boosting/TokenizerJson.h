#pragma once
// Our reader of the tokenizer description a model folder ships ("tokenizer.json"),
// for what converted SentencePiece vocabularies use: the Unigram model (or BPE
// with merges), the normalisers Precompiled, Sequence, NFKC, NFC, Lowercase,
// Replace, Prepend and Strip, the pre-tokenisers Metaspace, WhitespaceSplit and
// Sequence, and added tokens (special ones are never produced). Anything else that
// would change the ids is refused with a TokenizerFormatError naming the component.
// Encoding neither adds special tokens nor uses the decoder or post-processor.
// Immutable after parsing; any thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "speech/boosting/CtcTokenizer.h"

namespace vocalframe::boosting {

class TokenizerJson final : public CtcTokenizer::Backend {
 public:
  // Throws TokenizerFormatError (or the JSON layer's error) for input it cannot read exactly.
  static std::shared_ptr<const TokenizerJson> parse(std::string_view json);

  std::vector<int> encode(std::string_view text) const override;
  // The text as the normalisers leave it, before pre-tokenising.
  std::string normalized(std::string_view text) const { return normalizer_(std::string(text)); }

  // One piece of pre-tokenised text; `section` counts the stretches between added tokens.
  using Normalizer = std::function<std::string(std::string)>;
  using PreTokenizer = std::function<std::vector<std::string>(std::vector<std::string>, std::size_t section)>;
  using Model = std::function<std::vector<int>(std::string_view)>;
  struct AddedToken {
    std::string content;
    int id = 0;
  };

  TokenizerJson(std::vector<AddedToken> addedTokens, Normalizer normalizer, PreTokenizer preTokenizer,
                Model model)
      : addedTokens_(std::move(addedTokens)),
        normalizer_(std::move(normalizer)),
        preTokenizer_(std::move(preTokenizer)),
        model_(std::move(model)) {}

 private:
  void encodeSection(std::string_view section, std::size_t index, std::vector<int>& ids) const;

  std::vector<AddedToken> addedTokens_;  // longest first
  Normalizer normalizer_;
  PreTokenizer preTokenizer_;
  Model model_;
};

}  // namespace vocalframe::boosting
