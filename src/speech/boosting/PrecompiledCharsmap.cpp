#include "speech/boosting/PrecompiledCharsmap.h"

#include "foundation/UnicodeText.h"
#include "speech/boosting/CtcTokenizerError.h"
#include "speech/boosting/TermText.h"

namespace vocalframe::boosting {
namespace {

// The fields of one unit of the double-array trie.
bool hasLeaf(std::uint32_t unit) { return ((unit >> 8) & 1) != 0; }
std::uint32_t value(std::uint32_t unit) { return unit & ((1u << 31) - 1); }
std::uint32_t label(std::uint32_t unit) { return unit & ((1u << 31) | 0xFF); }
std::uint32_t offset(std::uint32_t unit) { return (unit >> 10) << ((unit & (1u << 9)) >> 6); }

}  // namespace

PrecompiledCharsmap::PrecompiledCharsmap(const std::vector<std::uint8_t>& blob) {
  if (blob.size() < 4) throw TokenizerFormatError("Precompiled: the charsmap is shorter than its header");
  const std::uint32_t trieBytes =
      static_cast<std::uint32_t>(blob[0]) | static_cast<std::uint32_t>(blob[1]) << 8 |
      static_cast<std::uint32_t>(blob[2]) << 16 | static_cast<std::uint32_t>(blob[3]) << 24;
  if (trieBytes % 4 != 0 || trieBytes > blob.size() - 4 || trieBytes == 0) {
    throw TokenizerFormatError("Precompiled: the charsmap's trie size does not fit its bytes");
  }
  units_.resize(trieBytes / 4);
  for (std::size_t i = 0; i < units_.size(); ++i) {
    const std::size_t at = 4 + i * 4;
    units_[i] = static_cast<std::uint32_t>(blob[at]) | static_cast<std::uint32_t>(blob[at + 1]) << 8 |
                static_cast<std::uint32_t>(blob[at + 2]) << 16 |
                static_cast<std::uint32_t>(blob[at + 3]) << 24;
  }
  normalized_.assign(blob.begin() + 4 + trieBytes, blob.end());
}

std::optional<std::string_view> PrecompiledCharsmap::transform(std::string_view chunk) const {
  std::size_t node = offset(units_[0]);
  for (const char byte : chunk) {
    const auto c = static_cast<std::uint8_t>(byte);
    node ^= c;
    if (node >= units_.size()) return std::nullopt;
    const std::uint32_t unit = units_[node];
    if (label(unit) != c) return std::nullopt;
    node ^= offset(unit);
    if (node >= units_.size()) return std::nullopt;
    if (hasLeaf(unit)) {
      const std::size_t start = value(units_[node]);
      if (start >= normalized_.size()) return std::nullopt;
      const std::size_t end = normalized_.find('\0', start);
      return std::string_view(normalized_)
          .substr(start, (end == std::string::npos ? normalized_.size() : end) - start);
    }
  }
  return std::nullopt;
}

std::string PrecompiledCharsmap::normalize(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  for (const std::string_view grapheme : tavrin::foundation::graphemes(text)) {
    // Short graphemes map whole; otherwise each character maps on its own.
    if (grapheme.size() < 6) {
      if (const auto replacement = transform(grapheme)) {
        out += *replacement;
        continue;
      }
    }
    for (const text::Scalar& c : text::scalarRanges(grapheme)) {
      const std::string_view character = grapheme.substr(c.begin, c.end - c.begin);
      const auto replacement = transform(character);
      out += replacement ? *replacement : character;
    }
  }
  return out;
}

}  // namespace vocalframe::boosting
