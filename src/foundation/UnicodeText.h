#pragma once
// Unicode operations on UTF-8 text: user-perceived characters (extended grapheme
// clusters), case mapping in the root locale, the case- and diacritic-insensitive
// folding key, white-space trimming and the NFC/NFD normal forms. Ill-formed UTF-8 is
// read as U+FFFD and never fails. And where ICU's break iterators cut UTF-16 text into
// characters, words, sentences and lines. Pure functions; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::foundation {

// The number of user-perceived characters.
std::size_t graphemeCount(std::string_view text);
// The first `maxCount` user-perceived characters (the whole text when it has fewer).
std::string_view graphemePrefix(std::string_view text, std::size_t maxCount);
// Every user-perceived character, in order, as a view into `text`.
std::vector<std::string_view> graphemes(std::string_view text);

// Full case mapping in the root locale ("ẞ" lower-cases to "ß", "ß" upper-cases to "SS").
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Default case folding, for caseless comparison.
std::string caseFolded(std::string_view text);
// The key under which two texts compare case- and diacritic-insensitively: case
// folded, decomposed (NFD), with nonspacing and enclosing marks removed.
std::string foldingKey(std::string_view text);
// The text compared diacritic-insensitively but with its case kept: decomposed, with
// nonspacing and enclosing marks removed, then composed again (NFC), so that a text
// without diacritics (Hangul syllables included) equals its own NFC form.
std::string diacriticFolded(std::string_view text);

// A character with the Unicode White_Space property: spaces, tab, the line breaks
// U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isWhitespace(char32_t c);
// ASCII punctuation or a code point of a Unicode punctuation category (P*).
bool isPunctuation(char32_t c);
// The code point that starts at byte `i` / ends just before byte `i`; U+FFFD for ill-formed
// bytes, and none at the end / start of the text.
std::optional<char32_t> codePointAt(std::string_view text, std::size_t i);
std::optional<char32_t> codePointBefore(std::string_view text, std::size_t i);
// A user-perceived character whose first code point is a letter (L*) or a number (N*).
bool isLetterOrNumber(std::string_view character);
// The text without white space and line breaks at either end.
std::string_view trimmed(std::string_view text);
// Trimmed, with every inner run of white space (line breaks included) made one space.
std::string collapsedWhitespace(std::string_view text);
// The most of another party's value that a message quotes.
inline constexpr std::size_t kShownHostValueBytes = 300;
// A value that a host or a file wrote (a listed path or hash, a header, an address), as a
// message quotes it: control characters (C0, DEL, C1), the bidirectional controls that
// withoutUnsafeControls removes, and bytes of no UTF-8 character escaped byte by byte ("\n",
// "\x1b"), and at most kShownHostValueBytes bytes, a cut marked with "...". A value shown so is
// shown unchanged again. Linear in the part of the value shown.
std::string shownHostValue(std::string_view value);
// A code point that a reader does not see as a character of the text around it: a control
// (C0, DEL, C1) or a default-ignorable code point (the bidirectional controls, zero-width
// spaces and joiners, the byte order mark, variation selectors...).
bool isControlOrIgnorable(char32_t c);
// The text without what a model or server must not put on screen or into a field: NUL and
// the other C0 controls except tab and line feed, and the bidirectional embeddings,
// overrides and isolates (U+202A to U+202E, U+2066 to U+2069). Linear in the text.
std::string withoutUnsafeControls(std::string_view text);

// What a break iterator cuts a text into: user-perceived characters; words and the runs of
// spaces and punctuation between them; sentences; the stretches between places where a line
// may end.
enum class TextBreakKind { grapheme, word, sentence, line };

// A place where a text breaks: the end of a segment, which starts where the one before ends
// (the first at 0).
struct TextBreak {
  std::size_t offset = 0;
  // The word segment before it holds letters, numbers, kana or ideographs, not spaces or
  // punctuation.
  bool afterWord = false;
  // A line must end here (after a line feed, carriage return, line or paragraph separator...).
  bool mandatory = false;
};

// Every place where ICU's break iterator of the kind (root locale) breaks UTF-16 text, in
// UTF-16 units, the last at the text's end; none for an empty text. Every script is cut by its
// own rules: Thai, Chinese and Japanese words come from ICU's dictionaries. Linear in the text.
std::vector<TextBreak> textBreaks(std::u16string_view text, TextBreakKind kind);

std::string nfc(std::string_view text);
std::string nfd(std::string_view text);

}  // namespace tavrin::foundation
