#pragma once
// Cutting text into chunks the text model can take in one pass (at most `maxTokens`
// of its own tokens, preferring sentence, then clause, then word boundaries) and
// preparing each chunk for the model: one line, capitalised, ending in punctuation,
// with short texts padded. Characters are user-perceived characters. Pure functions;
// any thread.

#include <string>
#include <string_view>
#include <vector>

#include "speech/synthesis/SentencePieceTokenizer.h"

namespace vocalframe::synthesis::PocketTtsSynthesizer {

// The chunks in reading order; never empty (an empty text gives one empty chunk).
std::vector<std::string> chunkText(std::string_view text, const SentencePieceTokenizer& tokenizer,
                                   int maxTokens);

std::vector<std::string> splitSentences(std::string_view text);
std::vector<std::string> splitClauses(std::string_view text);
std::vector<std::string> splitLongSentence(std::string_view sentence, const SentencePieceTokenizer& tokenizer,
                                           int maxTokens);
std::vector<std::string> splitByWords(std::string_view clause, const SentencePieceTokenizer& tokenizer,
                                      int maxTokens);

// The number of the model's tokens in `text`; 0 for the empty text.
std::size_t tokenCount(std::string_view text, const SentencePieceTokenizer& tokenizer);

struct PreparedText {
  std::string text;
  int framesAfterEos;

  bool operator==(const PreparedText&) const = default;
};

PreparedText prepareText(std::string_view chunk);

}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
