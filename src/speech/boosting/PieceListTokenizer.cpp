#include "speech/boosting/PieceListTokenizer.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "foundation/Json.h"
#include "speech/boosting/TermText.h"
#include "speech/boosting/TokenizerJson.h"

namespace vocalframe::boosting {

namespace {

using tavrin::foundation::Json;

constexpr const char* kUnknown = "<unk>";
constexpr const char* kWordMark = "\u2581";

bool isSpecial(const std::string& piece) {
  return piece.size() > 2 && piece.front() == '<' && piece.back() == '>';
}

bool hasCapitals(const std::map<int, std::string>& pieces) {
  return std::any_of(pieces.begin(), pieces.end(), [](const auto& entry) {
    const std::u32string characters = text::scalars(entry.second);
    return std::any_of(characters.begin(), characters.end(), text::isUppercase);
  });
}

// Every way to build each piece from two shorter ones, the piece merged first
// (the lowest id) first, and its splits by the ids of their halves.
Json mergesOf(const std::map<int, std::string>& pieces, const std::unordered_map<std::string, int>& ids) {
  Json merges = Json::array();
  for (const auto& [id, piece] : pieces) {
    if (isSpecial(piece)) continue;
    std::vector<std::pair<int, int>> splits;
    for (const text::Scalar& scalar : text::scalarRanges(piece)) {
      if (scalar.begin == 0) continue;
      const auto left = ids.find(piece.substr(0, scalar.begin));
      const auto right = ids.find(piece.substr(scalar.begin));
      if (left != ids.end() && right != ids.end()) splits.emplace_back(left->second, right->second);
    }
    std::sort(splits.begin(), splits.end());
    for (const auto& [left, right] : splits)
      merges.push_back(Json::array({pieces.at(left), pieces.at(right)}));
  }
  return merges;
}

}  // namespace

std::shared_ptr<const CtcTokenizer::Backend> pieceListTokenizer(const std::map<int, std::string>& pieces) {
  std::unordered_map<std::string, int> ids;
  Json vocabulary = Json::object();
  for (const auto& [id, piece] : pieces) {
    if (!ids.emplace(piece, id).second) continue;
    vocabulary[piece] = id;
  }
  Json model = {
      {"type", "BPE"}, {"vocab", vocabulary}, {"merges", mergesOf(pieces, ids)}, {"fuse_unk", true}};
  if (ids.contains(kUnknown)) model["unk_token"] = kUnknown;
  Json normalizers = Json::array(
      {Json{{"type", "NFKC"}}, Json{{"type", "Strip"}, {"strip_left", true}, {"strip_right", true}},
       Json{{"type", "Replace"}, {"pattern", {{"Regex", " {2,}"}}}, {"content", " "}}});
  if (!hasCapitals(pieces)) normalizers.push_back(Json{{"type", "Lowercase"}});
  const Json tokenizer = {
      {"normalizer", {{"type", "Sequence"}, {"normalizers", normalizers}}},
      {"pre_tokenizer", {{"type", "Metaspace"}, {"replacement", kWordMark}, {"prepend_scheme", "always"}}},
      {"model", model}};
  return TokenizerJson::parse(tokenizer.dump());
}

}  // namespace vocalframe::boosting
