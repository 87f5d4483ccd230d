#include "foundation/Utf16Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace tavrin::foundation {
namespace {

using Offset = std::optional<std::size_t>;

TEST(Utf16TextTest, ConvertsBetweenEncodings) {
  const std::string_view text =
      "a\xC3\xA9\xF0\x9F\x98\x80"
      "b";  // a é 😀 b
  EXPECT_EQ(toUtf16(text), u"a\u00E9\U0001F600b");
  EXPECT_EQ(toUtf8(u"a\u00E9\U0001F600b"), text);
  EXPECT_EQ(toUtf8(std::u16string{u'x', char16_t{0xD800}, u'y'}), "x\xEF\xBF\xBDy");
}

TEST(Utf16TextTest, ReplacesEachMaximalIllFormedSubsequence) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"ok \xC3\xA9", "ok \xC3\xA9"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xE2\x82x", "\xEF\xBF\xBDx"},                            // truncated three-byte sequence
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                          // truncated four-byte sequence
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong slash
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                          // a real U+FFFD is valid
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validUtf8(c.input), c.expected) << c.input;
    EXPECT_EQ(isValidUtf8(c.input), c.input == c.expected) << c.input;
  }
}

TEST(Utf16TextTest, FindsACharacterCutOffAtTheEnd) {
  struct Case {
    std::string_view input;
    std::size_t unfinished;
  };
  const Case cases[] = {
      {"", 0},         {"ok", 0},           {"ok \xC3\xA9", 0},  {"ok \xC3", 1},
      {"\xE4\xB8", 2}, {"\xE4\xB8\xAD", 0}, {"\xF0\x9F\x98", 3}, {"\xF0\x9F\x98\x80", 0},
      {"x\xAD", 0},  // a trail byte alone is not a character's start
      {"x\xC0", 0},  // nor a byte no character begins with
  };
  for (const auto& c : cases) EXPECT_EQ(unfinishedUtf8Tail(c.input), c.unfinished) << c.input;
}

struct OffsetCase {
  std::size_t offset;
  TextUnit from;
  TextUnit to;
  Offset expected;
};

TEST(Utf16TextTest, ConvertsOffsetsBetweenUnits) {
  const std::string_view text =
      "a\xC3\xA9\xF0\x9F\x98\x80"
      "b";  // bytes 0 1 3 7 8, UTF-16 0 1 2 4 5
  using enum TextUnit;
  const OffsetCase cases[] = {
      {0, utf8Byte, utf16Unit, 0},  {3, utf8Byte, utf16Unit, 2},  {7, utf8Byte, utf16Unit, 4},
      {8, utf8Byte, utf16Unit, 5},  {2, utf8Byte, utf16Unit, {}}, {5, utf8Byte, utf16Unit, {}},
      {9, utf8Byte, utf16Unit, {}}, {4, utf16Unit, utf8Byte, 7},  {3, utf16Unit, utf8Byte, {}},
      {4, utf16Unit, codePoint, 3}, {3, codePoint, utf16Unit, 4}, {4, codePoint, utf8Byte, 8},
      {5, codePoint, utf8Byte, {}}, {7, utf8Byte, codePoint, 3},
  };
  const Utf16Text indexed(text);
  for (const auto& c : cases) {
    EXPECT_EQ(convertOffset(text, c.offset, c.from, c.to), c.expected)
        << c.offset << " " << static_cast<int>(c.from) << "->" << static_cast<int>(c.to);
    if (c.from == utf8Byte && c.to == utf16Unit) {
      EXPECT_EQ(indexed.utf16Offset(c.offset), c.expected) << c.offset;
    }
    if (c.from == utf16Unit && c.to == utf8Byte) {
      EXPECT_EQ(indexed.utf8Offset(c.offset), c.expected) << c.offset;
    }
  }
}

TEST(Utf16TextTest, CountsAnIllFormedByteAsOneCharacter) {
  const std::string_view text =
      "a\xFF"
      "b";
  const Utf16Text indexed(text);
  EXPECT_EQ(indexed.units(), u"a\uFFFDb");
  EXPECT_EQ(indexed.utf8Offset(2), 2u);
  EXPECT_EQ(convertOffset(text, 3, TextUnit::utf8Byte, TextUnit::codePoint), 3u);
}

TEST(Utf16TextTest, ConvertsRanges) {
  const std::string_view text = "\xF0\x9F\x98\x80xy";
  const Utf16Text indexed(text);
  EXPECT_EQ(indexed.utf8Range({2, 2}), (TextRange{4, 2}));
  EXPECT_EQ(indexed.utf16Range({0, 5}), (TextRange{0, 3}));
  EXPECT_EQ(indexed.utf8Range({1, 2}), std::nullopt);
  EXPECT_EQ(convertRange(text, {1, 2}, TextUnit::codePoint, TextUnit::utf16Unit), (TextRange{2, 2}));
}

}  // namespace
}  // namespace tavrin::foundation
