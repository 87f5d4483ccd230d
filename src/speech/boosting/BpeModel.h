#pragma once
// Byte-pair encoding over characters with ranked merges, as tokenizer.json
// describes it: a word starts as its characters (unknown ones become the unknown
// token, fused when asked) and the adjacent pair of the lowest merge rank, leftmost
// first, is merged until no ranked pair is left. Options that change ids and that
// we do not implement are refused. Immutable; any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/Json.h"

namespace vocalframe::boosting {

class BpeModel {
 public:
  // Throws TokenizerFormatError for a malformed or unsupported "model" object.
  static BpeModel fromJson(const tavrin::foundation::Json& json);

  std::vector<int> encode(std::string_view word) const;

 private:
  struct Merge {
    std::size_t rank;
    int id;
  };

  std::vector<int> merged(std::vector<int> symbols) const;

  std::unordered_map<std::string, int> ids_;
  std::map<std::pair<int, int>, Merge> merges_;
  std::optional<int> unknownId_;
  bool fuseUnknown_ = false;
  bool ignoreMerges_ = false;
};

}  // namespace vocalframe::boosting
