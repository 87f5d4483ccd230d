#include "speech/boosting/UnigramModel.h"

#include <algorithm>
#include <limits>

#include "speech/boosting/CtcTokenizerError.h"
#include "speech/boosting/TermText.h"

namespace vocalframe::boosting {
namespace {

// Below the lowest piece score, so that any covering piece beats an unknown character.
constexpr double kUnknownPenalty = 10.0;

}  // namespace

UnigramModel::UnigramModel(std::vector<std::pair<std::string, double>> pieces, std::optional<int> unknownId)
    : unknownId_(unknownId) {
  if (unknownId && (*unknownId < 0 || static_cast<std::size_t>(*unknownId) >= pieces.size())) {
    throw TokenizerFormatError("Unigram: unk_id " + std::to_string(*unknownId) + " names no piece");
  }
  double lowest = 0;
  scores_.reserve(pieces.size());
  for (std::size_t id = 0; id < pieces.size(); ++id) {
    auto& [piece, score] = pieces[id];
    lowest = std::min(lowest, score);
    scores_.push_back(score);
    longestPiece_ = std::max(longestPiece_, piece.size());
    ids_.try_emplace(std::move(piece), static_cast<int>(id));
  }
  unknownScore_ = lowest - kUnknownPenalty;
}

std::vector<int> UnigramModel::encode(std::string_view text) const {
  if (text.empty()) return {};
  // Character boundaries in bytes; the lattice has a node at each.
  std::vector<std::size_t> boundaries;
  for (const text::Scalar& c : text::scalarRanges(text)) boundaries.push_back(c.begin);
  boundaries.push_back(text.size());
  const std::size_t n = boundaries.size() - 1;
  constexpr double kUnreached = -std::numeric_limits<double>::infinity();
  std::vector<double> best(n + 1, kUnreached);
  std::vector<std::size_t> from(n + 1, 0);
  std::vector<int> via(n + 1, -1);
  best[0] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (best[i] == kUnreached) continue;
    bool coversOneCharacter = false;
    // Pieces starting here, shortest first; ties keep the earlier path.
    for (std::size_t j = i + 1; j <= n && boundaries[j] - boundaries[i] <= longestPiece_; ++j) {
      const auto found = ids_.find(std::string(text.substr(boundaries[i], boundaries[j] - boundaries[i])));
      if (found == ids_.end()) continue;
      coversOneCharacter = coversOneCharacter || j == i + 1;
      const double candidate = best[i] + scores_[static_cast<std::size_t>(found->second)];
      if (candidate > best[j]) {
        best[j] = candidate;
        from[j] = i;
        via[j] = found->second;
      }
    }
    // A character no piece covers is unknown (and left out without an unknown id).
    if (!coversOneCharacter) {
      const double candidate = best[i] + unknownScore_;
      if (candidate > best[i + 1]) {
        best[i + 1] = candidate;
        from[i + 1] = i;
        via[i + 1] = -2;  // an unknown character
      }
    }
  }
  std::vector<int> reversed;
  bool previousUnknown = false;
  for (std::size_t j = n; j > 0; j = from[j]) {
    const bool unknown = via[j] == -2;
    // Runs of unknown characters fuse into one unknown id.
    if (!unknown) {
      reversed.push_back(via[j]);
    } else if (unknownId_ && !previousUnknown) {
      reversed.push_back(*unknownId_);
    }
    previousUnknown = unknown;
  }
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

}  // namespace vocalframe::boosting
