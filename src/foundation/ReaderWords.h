#pragma once
// The words of a text as a screen reader reads them, from ICU's word and sentence breaks, which
// know every script (the words of Chinese, Japanese and Thai come from its dictionaries), so that
// the words a caret moves by and a double-click takes are the words read. Offsets in UTF-16 units.
// Linear in the text. Pure functions; any thread.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/Utf16Text.h"

namespace tavrin::foundation {

// Where the words that a reader moves by start, ascending, the first at 0: each word (letters,
// numbers, kana or ideographs) with the spaces and punctuation after it, within its sentence, a
// sentence's first word starting at the sentence's start with what comes before it.
std::vector<std::size_t> readerWordStarts(std::u16string_view text);

// The start of a word that a reader moves by strictly between `from` and `to` (either way), the
// first met on the way from `from`; none when there is none.
std::optional<std::size_t> readerWordStartBetween(std::u16string_view text, std::size_t from, std::size_t to);

// The word, or run of spaces or punctuation, that holds the unit at `offset` (the last unit at
// or past the text's end); an empty range at `offset` in an empty text.
TextRange wordAround(std::u16string_view text, std::size_t offset);

}  // namespace tavrin::foundation
