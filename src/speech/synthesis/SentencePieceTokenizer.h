#pragma once
// The synthesis vocabulary: a SentencePiece unigram model read from its file, which
// turns text into the text model's token ids. Spaces become the word mark U+2581
// and one mark goes in front; the best-scoring segmentation wins (lengths in Unicode
// scalars, the first candidate kept on equal totals, keys compared by canonical
// equivalence); text that no segmentation covers is encoded one character at a
// time. No begin, end or unknown ids are added. Immutable; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "speech/boosting/UnigramModel.h"
#include "speech/synthesis/SentencePieceProto.h"

namespace vocalframe::synthesis {

class SentencePieceTokenizer {
 public:
  // The complete bytes of a model file; throws SentencePieceProto::ParseException.
  explicit SentencePieceTokenizer(std::span<const std::uint8_t> data);

  // The text as the model reads it: U+2581 in front and for every space; the empty
  // text stays empty.
  static std::string normalized(std::string_view text);

  std::vector<int> encode(std::string_view text) const { return viterbiEncode(normalized(text)); }
  // The segmentation of text that is already normalised.
  std::vector<int> viterbiEncode(std::string_view normalizedText) const {
    return model_.encode(normalizedText);
  }

  // Every entry of the file in order; the index is the token id.
  const std::vector<SentencePieceProto::Piece>& pieces() const { return pieces_; }
  std::size_t maxPieceLength() const { return model_.longestPiece(); }

 private:
  std::vector<SentencePieceProto::Piece> pieces_;
  boosting::UnigramModel model_;
};

}  // namespace vocalframe::synthesis
