#pragma once
// Phrases printed in a customary way (titles such as mister, spelled brand-like terms) and
// the spoken names of punctuation marks. Pure functions over fixed tables; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::itn {

// Rewrites the first whole-word occurrence of each whitelist phrase; a few entries match
// only the whole text.
std::optional<std::string> tagWhitelist(std::string_view text);

// The mark named by the whole text ("question mark" gives "?").
std::optional<std::string> tagPunctuation(std::string_view text);

// The same inside a sentence, where a lone "dot" is an ordinary noun ("a dot on the map");
// spoken as punctuation it only ever comes inside an address.
std::optional<std::string> tagPunctuationInSentence(std::string_view text);

// False when no text starting with this lower-case word names a mark.
bool canStartPunctuation(std::string_view lowerWord);

}  // namespace tavrin::itn
