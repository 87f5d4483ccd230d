#pragma once
// The two normalising modes: a whole short text as one expression, or a sentence span by
// span. Any number of threads may normalise at once; the only shared state read is the
// custom-rule store (under its read lock) and the word tables built once.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::itn {

inline constexpr std::uint32_t kDefaultMaxSpan = 16;

// The first tagger that recognises the whole trimmed text decides; otherwise the trimmed text.
std::string normalize(std::string_view text);

// Rewrites each longest stretch of up to maxSpan words (0 acts as 1) that a tagger changes.
std::string normalizeSentence(std::string_view text, std::uint32_t maxSpan = kDefaultMaxSpan);

}  // namespace tavrin::itn
