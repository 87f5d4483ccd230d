#include "speech/boosting/BpeModel.h"

#include <functional>
#include <limits>
#include <queue>
#include <tuple>

#include "speech/boosting/CtcTokenizerError.h"
#include "speech/boosting/TermText.h"

namespace vocalframe::boosting {

using tavrin::foundation::Json;

namespace {

[[noreturn]] void refuse(const std::string& what) { throw TokenizerFormatError("BPE: " + what); }

bool isSet(const Json& json, const char* key) {
  if (!json.contains(key) || json[key].is_null()) return false;
  const Json& value = json[key];
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_string()) return !value.get<std::string>().empty();
  return true;
}

std::pair<std::string, std::string> mergePair(const Json& entry) {
  if (entry.is_string()) {
    const std::string line = entry.get<std::string>();
    const std::size_t space = line.find(' ');
    if (space == std::string::npos || line.find(' ', space + 1) != std::string::npos)
      refuse("a merge is not two pieces");
    return {line.substr(0, space), line.substr(space + 1)};
  }
  if (entry.is_array() && entry.size() == 2 && entry[0].is_string() && entry[1].is_string()) {
    return {entry[0].get<std::string>(), entry[1].get<std::string>()};
  }
  refuse("a merge is not two pieces");
}

}  // namespace

BpeModel BpeModel::fromJson(const Json& json) {
  for (const char* option : {"dropout", "continuing_subword_prefix", "end_of_word_suffix", "byte_fallback"}) {
    if (isSet(json, option)) refuse(std::string(option) + " is not supported");
  }
  BpeModel model;
  if (!json.contains("vocab") || !json["vocab"].is_object()) refuse("\"vocab\" is not an object");
  for (const auto& [piece, id] : json["vocab"].items()) {
    if (!id.is_number_integer() || id.get<std::int64_t>() < 0 ||
        id.get<std::int64_t>() > std::numeric_limits<int>::max()) {
      refuse("the id of '" + piece + "' is not a non-negative integer");
    }
    model.ids_.insert_or_assign(piece, static_cast<int>(id.get<std::int64_t>()));
  }
  if (!json.contains("merges") || !json["merges"].is_array()) refuse("\"merges\" is not a list");
  const Json& merges = json["merges"];
  for (std::size_t rank = 0; rank < merges.size(); ++rank) {
    const auto [left, right] = mergePair(merges[rank]);
    const auto a = model.ids_.find(left);
    const auto b = model.ids_.find(right);
    const auto joined = model.ids_.find(left + right);
    if (a == model.ids_.end() || b == model.ids_.end() || joined == model.ids_.end()) {
      refuse("the merge '" + left + " " + right + "' names pieces outside the vocabulary");
    }
    model.merges_.try_emplace({a->second, b->second}, Merge{rank, joined->second});
  }
  if (isSet(json, "unk_token")) {
    if (!json["unk_token"].is_string()) refuse("unk_token is not a string");
    const auto unknown = model.ids_.find(json["unk_token"].get<std::string>());
    if (unknown != model.ids_.end()) model.unknownId_ = unknown->second;
  }
  model.fuseUnknown_ = isSet(json, "fuse_unk");
  model.ignoreMerges_ = isSet(json, "ignore_merges");
  return model;
}

std::vector<int> BpeModel::encode(std::string_view word) const {
  if (word.empty()) return {};
  if (ignoreMerges_) {
    if (const auto whole = ids_.find(std::string(word)); whole != ids_.end()) return {whole->second};
  }
  std::vector<int> symbols;
  bool previousUnknown = false;
  for (const text::Scalar& c : text::scalarRanges(word)) {
    const auto found = ids_.find(std::string(word.substr(c.begin, c.end - c.begin)));
    if (found != ids_.end()) {
      symbols.push_back(found->second);
      previousUnknown = false;
    } else if (unknownId_) {
      if (!(fuseUnknown_ && previousUnknown)) symbols.push_back(*unknownId_);
      previousUnknown = true;
    }
  }
  return merged(std::move(symbols));
}

// The lowest-ranked adjacent pair merges first, the leftmost among equals; a heap of
// candidate pairs with stale entries skipped keeps a word's cost at n log n.
std::vector<int> BpeModel::merged(std::vector<int> symbols) const {
  const std::size_t n = symbols.size();
  std::vector<std::size_t> next(n);
  std::vector<std::size_t> previous(n);
  std::vector<bool> alive(n, true);
  for (std::size_t i = 0; i < n; ++i) {
    next[i] = i + 1;
    previous[i] = i == 0 ? n : i - 1;
  }
  using Candidate = std::tuple<std::size_t, std::size_t, int, int>;  // rank, left position, left id, right id
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> candidates;
  const auto consider = [&](std::size_t left) {
    if (left >= n || next[left] >= n) return;
    const auto merge = merges_.find({symbols[left], symbols[next[left]]});
    if (merge != merges_.end())
      candidates.emplace(merge->second.rank, left, symbols[left], symbols[next[left]]);
  };
  for (std::size_t i = 0; i + 1 < n; ++i) consider(i);
  while (!candidates.empty()) {
    const auto [rank, left, leftId, rightId] = candidates.top();
    candidates.pop();
    const std::size_t right = next[left];
    // Skip pairs that an earlier merge changed.
    if (!alive[left] || right >= n || symbols[left] != leftId || symbols[right] != rightId) continue;
    symbols[left] = merges_.at({leftId, rightId}).id;
    alive[right] = false;
    next[left] = next[right];
    if (next[right] < n) previous[next[right]] = left;
    if (previous[left] < n) consider(previous[left]);
    consider(left);
  }
  std::vector<int> out;
  for (std::size_t i = 0; i < n; i = next[i]) out.push_back(symbols[i]);
  return out;
}

}  // namespace vocalframe::boosting
