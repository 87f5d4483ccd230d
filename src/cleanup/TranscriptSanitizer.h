#pragma once
// First clean-up step after recognition: strips non-speech tags, parenthesised sound
// descriptions and stuttered repeats, and flags very short results over near-silent or
// low-confidence audio as suspected hallucinations. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::cleanup::TranscriptSanitizer {

std::string sanitize(std::string_view text);

// A run of equal words (compared case-insensitively, punctuation included) keeps its
// first form; number words and single letters or digits are kept repeated.
std::string collapseRepeatedWords(std::string_view text);

// The reason to reject a one- or two-word transcript that is typical invented filler,
// or nothing.
std::optional<std::string> hallucinationReason(std::string_view text, float peakRMS,
                                               std::optional<float> confidence, double audioDurationSeconds);

}  // namespace tavrin::cleanup::TranscriptSanitizer
