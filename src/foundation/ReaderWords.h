#pragma once
// The words of a text as a screen reader reads them, from ICU's word and sentence breaks, which
// know every script (the words of Chinese, Japanese and Thai come from its dictionaries), so that
// a double-click takes a word as it is read. Offsets in UTF-16 units. Linear in the text. Pure
// functions; any thread.

#include <cstddef>
#include <string_view>
#include <vector>

#include "foundation/Utf16Text.h"

namespace tavrin::foundation {

// Where the words that a reader moves by start, ascending, the first at 0: each word (letters,
// numbers, kana or ideographs) with the spaces and punctuation after it, within its sentence, a
// sentence's first word starting at the sentence's start with what comes before it.
std::vector<std::size_t> readerWordStarts(std::u16string_view text);

// The word, or run of spaces or punctuation, that holds the unit at `offset` (the last unit at
// or past the text's end); an empty range at `offset` in an empty text.
TextRange wordAround(std::u16string_view text, std::size_t offset);

}  // namespace tavrin::foundation
