#include "speech/boosting/UnigramModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/UnicodeText.h"
#include "speech/boosting/CtcTokenizerError.h"
#include "speech/boosting/TermText.h"

namespace vocalframe::boosting {
namespace {

// Below the lowest piece score, so that any covering piece beats an unknown character.
constexpr double kUnknownPenalty = 10.0;

// Text whose scalars all lie below U+0300 is its own canonical form: nothing there
// composes or reorders.
bool isOwnCanonicalForm(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0xCC; });
}

std::string canonicalKey(std::string_view text) {
  return isOwnCanonicalForm(text) ? std::string(text) : tavrin::foundation::nfc(text);
}

}  // namespace

UnigramModel::UnigramModel(std::vector<std::pair<std::string, double>> pieces, std::optional<int> unknownId)
    : UnigramModel(std::move(pieces), unknownId, Rules{}) {}

UnigramModel::UnigramModel(std::vector<std::pair<std::string, double>> pieces, std::optional<int> unknownId,
                           Rules rules)
    : rules_(rules), unknownId_(unknownId) {
  if (unknownId && (*unknownId < 0 || static_cast<std::size_t>(*unknownId) >= pieces.size())) {
    throw TokenizerFormatError("Unigram: unk_id " + std::to_string(*unknownId) + " names no piece");
  }
  double lowest = 0;
  scores_.reserve(pieces.size());
  for (std::size_t id = 0; id < pieces.size(); ++id) {
    auto& [piece, score] = pieces[id];
    lowest = std::min(lowest, score);
    scores_.push_back(score);
    longestPiece_ = std::max(longestPiece_, text::scalarRanges(piece).size());
    std::string key = rules_.canonicalKeys ? canonicalKey(piece) : std::move(piece);
    if (rules_.laterDuplicateWins) {
      ids_.insert_or_assign(std::move(key), static_cast<int>(id));
    } else {
      ids_.try_emplace(std::move(key), static_cast<int>(id));
    }
  }
  unknownScore_ = lowest - kUnknownPenalty;
}

std::optional<int> UnigramModel::find(std::string_view span) const {
  const auto found = ids_.find(rules_.canonicalKeys ? canonicalKey(span) : std::string(span));
  if (found == ids_.end()) return std::nullopt;
  return found->second;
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
    if (best[i] == kUnreached || std::isnan(best[i])) continue;
    bool coversOneCharacter = false;
    // Pieces starting here, shortest first; ties keep the earlier path.
    for (std::size_t j = i + 1; j <= n && j - i <= longestPiece_; ++j) {
      const std::optional<int> id = find(text.substr(boundaries[i], boundaries[j] - boundaries[i]));
      if (!id) continue;
      coversOneCharacter = coversOneCharacter || j == i + 1;
      double candidate = best[i] + scores_[static_cast<std::size_t>(*id)];
      if (rules_.singlePrecisionSums) candidate = static_cast<float>(candidate);
      if (candidate > best[j]) {
        best[j] = candidate;
        from[j] = i;
        via[j] = *id;
      }
    }
    // A character no piece covers is unknown (and left out without an unknown id).
    if (!coversOneCharacter && rules_.unknownCharacters) {
      const double candidate = best[i] + unknownScore_;
      if (candidate > best[i + 1]) {
        best[i + 1] = candidate;
        from[i + 1] = i;
        via[i + 1] = -2;  // an unknown character
      }
    }
  }
  if (best[n] == kUnreached || std::isnan(best[n])) return encodeCharacterByCharacter(text);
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

std::vector<int> UnigramModel::encodeCharacterByCharacter(std::string_view text) const {
  std::vector<int> ids;
  for (const text::Scalar& c : text::scalarRanges(text)) {
    if (const std::optional<int> id = find(text.substr(c.begin, c.end - c.begin))) ids.push_back(*id);
  }
  return ids;
}

}  // namespace vocalframe::boosting
