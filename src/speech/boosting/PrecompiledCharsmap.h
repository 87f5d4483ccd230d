#pragma once
// The character map that converted SentencePiece vocabularies carry as their
// normaliser: a double-array trie from UTF-8 sequences to offsets into a block of
// NUL-terminated replacement strings. Applied grapheme by grapheme the way the
// tokenizer.json format defines it. Every read is bounds-checked, so a corrupt map
// never reads outside its bytes. Immutable; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vocalframe::boosting {

class PrecompiledCharsmap {
 public:
  // The decoded bytes of "precompiled_charsmap"; throws TokenizerFormatError when
  // they cannot hold a map.
  explicit PrecompiledCharsmap(const std::vector<std::uint8_t>& blob);

  std::string normalize(std::string_view text) const;

 private:
  // The replacement of the shortest mapped prefix of `chunk`, if any.
  std::optional<std::string_view> transform(std::string_view chunk) const;

  std::vector<std::uint32_t> units_;
  std::string normalized_;
};

}  // namespace vocalframe::boosting
