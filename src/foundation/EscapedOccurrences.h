#pragma once
// Finding known strings in a text wherever they stand: as they are, or behind the escapes a
// JSON writer puts in a string ("\/", "\"", "\\", "\n", "\u00e9", a pair of "\uXXXX" for a
// character beyond the BMP) or percent-encoded ("%2F"), also escaped again by a JSON string that
// quotes JSON or a URL that quotes a URL, and with controls or invisible marks put inside.
// Used to scrub keys from files written by any JSON writer and from what servers echo back.
// Pure; any thread.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::foundation {

// A run of bytes of a text: [begin, end).
struct ByteSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

// How often a text may have been escaped over again and still be looked through.
inline constexpr int kDeepestEscaping = 3;

// The spans of `text` that hold one of the non-empty `needles`, written as it is or escaped
// once or more (up to kDeepestEscaping), each span covering whole escapes; overlapping spans
// are joined, and the result is sorted. Controls and default-ignorable code points (a U+202E,
// a zero-width space) do not count, in the text or in a needle: "sk-\u202eab" holds "sk-ab".
// Time linear in the text for each needle and depth of escaping that the text has.
std::vector<ByteSpan> escapedOccurrences(std::string_view text, std::span<const std::string> needles);

}  // namespace tavrin::foundation
