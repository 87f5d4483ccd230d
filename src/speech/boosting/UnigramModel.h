#pragma once
// A unigram language model over sub-word pieces: the best segmentation of a piece
// of text is the one whose pieces' log-probabilities add up highest (Viterbi over
// the characters), characters no piece covers become the unknown id, and runs of
// unknown characters fuse into one. Reusable by any tokenizer of this kind.
// Immutable after construction; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vocalframe::boosting {

class UnigramModel {
 public:
  // Pieces with their scores, in id order. Throws TokenizerFormatError when
  // `unknownId` names no piece.
  UnigramModel(std::vector<std::pair<std::string, double>> pieces, std::optional<int> unknownId);

  std::vector<int> encode(std::string_view text) const;
  std::size_t size() const { return scores_.size(); }

 private:
  std::unordered_map<std::string, int> ids_;
  std::vector<double> scores_;
  std::optional<int> unknownId_;
  double unknownScore_ = 0;
  std::size_t longestPiece_ = 0;  // bytes
};

}  // namespace vocalframe::boosting
