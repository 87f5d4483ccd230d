#pragma once
// The two normalising modes: a whole short text as one expression, or a sentence span by
// span. Any number of threads may normalise at once; the only shared state read is the
// custom-rule store (under its read lock) and the word tables built once.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::itn {

inline constexpr std::uint32_t kDefaultMaxSpan = 16;

// The longest span a built-in tagger writes in one piece as people speak: a number with
// every scale word and its hundreds has 41 words, and a unit or cents follow it. Only
// padded phrases (endless digits after "point", "and" repeated) could use more. Sentence
// mode's cost grows with the square of the bound.
inline constexpr std::uint32_t kLongestTaggerSpan = 64;

// The first tagger that recognises the whole trimmed text decides; otherwise, when sentence
// mode writes every word of it, sentence mode's result; otherwise the trimmed text.
std::string normalize(std::string_view text);

// Rewrites each longest stretch of up to maxSpan words that a tagger changes.
std::string normalizeSentence(std::string_view text, std::uint32_t maxSpan = kDefaultMaxSpan);

// The span bound sentence mode uses for maxSpan: 0 acts as 1, and the bound is at most the
// longest span a tagger can use (kLongestTaggerSpan, or the word count of the longest
// custom rule when that is longer).
std::uint32_t usableSpan(std::uint32_t maxSpan);

}  // namespace tavrin::itn
