#pragma once
// Spoken cardinal numbers: the number-word tables, the one parser every tagger uses to
// read a number phrase, and the tagger that writes a whole phrase as digits.
// Pure functions over tables built once; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "itn/Int128.h"

namespace tavrin::itn {

// Value of a word of the ones (zero to nineteen), tens or scale tables; nothing otherwise.
std::optional<int> cardinalOnesValue(std::string_view lowerWord);
std::optional<int> cardinalTensValue(std::string_view lowerWord);
std::optional<Int128> cardinalScaleValue(std::string_view lowerWord);

// Reads a well-formed spoken cardinal (any case; "a" and "and" are ignored). Nothing for
// any other text, also for runs of digit words such as "five five" and for values out of range.
std::optional<Int128> parseCardinalWords(std::string_view text);

// parseCardinalWords taken as a machine word; nothing when it does not fit.
std::optional<std::int64_t> parseCardinal64(std::string_view text);

std::optional<std::string> tagCardinal(std::string_view text);

// Whether a phrase that starts with this lower-case word can be read: false means that no
// text starting with it is a number phrase (or, for tagCardinal, a signed one). Sentence
// mode asks this once per word before giving a tagger the spans that start there.
bool canStartCardinalWords(std::string_view lowerWord);
bool canStartCardinal(std::string_view lowerWord);

}  // namespace tavrin::itn
