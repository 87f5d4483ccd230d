#pragma once
// A unigram language model over sub-word pieces: the best segmentation of a piece
// of text is the one whose pieces' log-probabilities add up highest (Viterbi over
// the characters, piece lengths counted in Unicode scalars; on equal totals the
// first candidate found stays). What happens to characters no piece covers, and a
// few finer points, differ between the tokenizer files that use it: see `Rules`.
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
  struct Rules {
    // A character no piece covers becomes the unknown id (runs of them fuse into one,
    // and without an unknown id they are left out); when false, a text with any such
    // character is instead encoded one character at a time, every character without
    // a piece of its own dropped and no longer piece used anywhere in it.
    bool unknownCharacters = true;
    // A piece text listed twice answers to its later id rather than its first.
    bool laterDuplicateWins = false;
    // Pieces and text compare by canonical equivalence (a precomposed letter equals
    // its decomposed form).
    bool canonicalKeys = false;
    // Path totals are rounded to single precision, the precision of stored scores.
    bool singlePrecisionSums = false;
  };

  // Pieces with their scores, in id order. Throws TokenizerFormatError when
  // `unknownId` names no piece.
  UnigramModel(std::vector<std::pair<std::string, double>> pieces, std::optional<int> unknownId);
  UnigramModel(std::vector<std::pair<std::string, double>> pieces, std::optional<int> unknownId, Rules rules);

  std::vector<int> encode(std::string_view text) const;
  std::size_t size() const { return scores_.size(); }
  // The most Unicode scalars in any piece; 0 without pieces.
  std::size_t longestPiece() const { return longestPiece_; }

 private:
  std::optional<int> find(std::string_view span) const;
  std::vector<int> encodeCharacterByCharacter(std::string_view text) const;

  Rules rules_;
  std::unordered_map<std::string, int> ids_;
  std::vector<double> scores_;
  std::optional<int> unknownId_;
  double unknownScore_ = 0;
  std::size_t longestPiece_ = 0;  // scalars
};

}  // namespace vocalframe::boosting
