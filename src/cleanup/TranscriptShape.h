#pragma once
// The shape of a short transcript: whether it is a question, how its first word or
// sentence starts are capitalised, when a final "." or "?" is added, how many
// paragraphs it has and whether it mixes scripts. Pure functions; any thread.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/AppCategory.h"

namespace tavrin::cleanup::TranscriptShape {

bool isQuestion(std::string_view text);

// Upper-cases the first letter of the first run of letters when that run is a plain
// lower-case ASCII word (apostrophes allowed) that does not directly follow a digit.
std::string capitalizeFirstWord(std::string_view text);
// capitalizeFirstWord applied to every sentence.
std::string capitalizeSentences(std::string_view text);

// For a category in `categories`: adds "?" to a question and "." to anything else
// that does not already end in ".", "!" or "?"; a final "," or ":" is replaced by
// that mark. Other categories get the text unchanged.
std::string appendTerminalPunctuation(std::string_view text, AppCategory category,
                                      const std::set<AppCategory>& categories);

// Pieces between blank lines ("\n\n"), trimmed, empty ones dropped.
std::vector<std::string> paragraphs(std::string_view text);
// True when the text has both ASCII and non-ASCII alphabetic characters.
bool hasMixedScript(std::string_view text);

}  // namespace tavrin::cleanup::TranscriptShape
