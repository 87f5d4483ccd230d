#pragma once
// Spoken e-mail addresses, web addresses and dotted names ("john at example dot com")
// written as run-together text. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::itn {

std::optional<std::string> tagElectronic(std::string_view text);

// The same inside a sentence, where "at" and "dot" are ordinary words too: answers only for
// a span shaped like an address (labels alternating with "dot" and ending in a known
// top-level domain, before it at most a one-word or spelled user part and "at").
std::optional<std::string> tagElectronicInSentence(std::string_view text);

// Spoken symbol and digit words of a domain or URL run together ("example dot com").
std::string convertSpokenSymbols(std::string_view lowerText);

}  // namespace tavrin::itn
