#include "foundation/UnicodeText.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <string_view>

namespace tavrin::foundation {
namespace {

struct CountCase {
  std::string_view text;
  std::size_t count;
};

TEST(UnicodeTextTest, CountsUserPerceivedCharacters) {
  const CountCase cases[] = {
      {"", 0},
      {"abc", 3},
      {"e\xCC\x81", 1},                                     // e + combining acute
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1},              // flag: two regional indicators
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 1},  // woman, ZWJ, laptop
      {"\r\n", 1},
      {"\xE0\xA4\x95\xE0\xA4\xBE", 1},  // Devanagari ka + vowel sign aa
      {"\xFF\xFE", 2},                  // ill-formed bytes count one each
      {"a\xE2\x82", 2},                 // truncated sequence at the end
  };
  for (const auto& c : cases) EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
}

TEST(UnicodeTextTest, AsciiCountsAgreeWithTheGeneralRules) {
  // A final "é" keeps the text off the ASCII path and always starts a character of its own.
  for (std::string_view ascii : {"a", "a\r\nb", "\r\r\n\n", "\n\r", "tab\tand\x01control", "x\r\n\r\n"}) {
    EXPECT_EQ(graphemeCount(ascii) + 1, graphemeCount(std::string(ascii) + "\u00e9")) << ascii;
  }
}

TEST(UnicodeTextTest, AsciiWhiteSpaceIsTheUnicodeProperty) {
  for (char32_t c = 0; c < 0x80; ++c) {
    EXPECT_EQ(isWhitespace(c),
              static_cast<bool>(u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)))
        << static_cast<int>(c);
  }
  for (char32_t c : {U'\u0085', U'\u00A0', U'\u2028', U'\u3000'}) EXPECT_TRUE(isWhitespace(c));
  EXPECT_FALSE(isWhitespace(U'\u200B'));
}

TEST(UnicodeTextTest, CutsAtCharacterBoundaries) {
  const std::string text = "he\xCC\x81llo \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!";
  struct Case {
    std::size_t count;
    std::string_view expected;
  };
  const Case cases[] = {
      {0, ""},   {2, "he\xCC\x81"}, {7, "he\xCC\x81llo \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},
      {8, text}, {100, text},
  };
  for (const auto& c : cases) EXPECT_EQ(graphemePrefix(text, c.count), c.expected) << c.count;
}

struct MappingCase {
  std::string_view input;
  std::string_view expected;
};

TEST(UnicodeTextTest, LowerCasesFullyInTheRootLocale) {
  const MappingCase cases[] = {
      {"\xC3\x80\xC3\x89\xC3\x8E Abc", "\xC3\xA0\xC3\xA9\xC3\xAE abc"},
      {"I", "i"},                                                // no Turkish dotless i
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ maps to i + combining dot
      {"\xE1\xBA\x9E", "\xC3\x9F"},                              // capital sharp s
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // final sigma
      {"A\xFF"
       "B",
       "a\xEF\xBF\xBD"
       "b"},  // ill-formed byte becomes U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(lowercased(c.input), c.expected) << c.input;
}

TEST(UnicodeTextTest, AsciiLowerCasingAgreesWithTheGeneralMapping) {
  std::string ascii;
  for (int c = 0; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
  // A final "é" keeps the text off the ASCII path.
  EXPECT_EQ(lowercased(ascii) + "\u00e9", lowercased(ascii + "\u00c9"));
}

TEST(UnicodeTextTest, UpperCasesFully) {
  const MappingCase cases[] = {
      {"stra\xC3\x9F"
       "e",
       "STRASSE"},
      {"\xEF\xAC\x81"
       "x",
       "FIX"},  // the fi ligature
  };
  for (const auto& c : cases) EXPECT_EQ(uppercased(c.input), c.expected) << c.input;
}

TEST(UnicodeTextTest, CaseFolds) {
  const MappingCase cases[] = {
      {"Stra\xC3\x9F"
       "e",
       "strasse"},
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(caseFolded(c.input), c.expected) << c.input;
}

TEST(UnicodeTextTest, FoldingKeyIgnoresCaseAndDiacritics) {
  const MappingCase cases[] = {
      {"Caf\xC3\xA9", "cafe"},
      {"CAFE\xCC\x81", "cafe"},  // decomposed accent
      {"\xC3\x85ngstr\xC3\xB6m", "angstrom"},
      {"Stra\xC3\x9F"
       "e",
       "strasse"},
      {"\xE2\x93\x90", "\xE2\x93\x90"},                          // circled a: a letter, no mark to drop
      {"\xE0\xA4\x95\xE0\xA4\xBE", "\xE0\xA4\x95\xE0\xA4\xBE"},  // spacing vowel sign is kept
  };
  for (const auto& c : cases) EXPECT_EQ(foldingKey(c.input), c.expected) << c.input;
}

TEST(UnicodeTextTest, DiacriticFoldingKeepsCaseAndComposesAgain) {
  const MappingCase cases[] = {
      {"Zo\xC3\xAB", "Zoe"},
      {"CAFE\xCC\x81", "CAFE"},                      // decomposed accent
      {"\xEA\xB0\x80", "\xEA\xB0\x80"},              // Hangul syllable: decomposes, composes back
      {"\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},  // conjoining jamo compose
      {"O'Brien e-mail", "O'Brien e-mail"},
      {"\xE2\x83\x9D"
       "a",
       "a"},  // enclosing mark dropped
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(diacriticFolded(c.input), c.expected) << c.input;
}

TEST(UnicodeTextTest, TrimsUnicodeWhiteSpaceAndLineBreaks) {
  const MappingCase cases[] = {
      {" \t\n\r\x0B\x0C\xC2\xA0\xE2\x80\xA8 abc d \xE3\x80\x80\xC2\x85\xE2\x80\xA9", "abc d"},
      {" \n ", ""},
      {"", ""},
      {"\xE2\x80\x8B"
       "a\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "a\xE2\x80\x8B"},  // zero-width space is no white space
      {" \xFF ", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmed(c.input), c.expected) << c.input;
}

TEST(UnicodeTextTest, CollapsesWhiteSpaceRuns) {
  const MappingCase cases[] = {
      {"  a \n\n b\xE2\x80\xA9"
       "c\t ",
       "a b c"},
      {"one", "one"},
      {" \r\n ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(collapsedWhitespace(c.input), c.expected) << c.input;
}

TEST(UnicodeTextTest, DropsControlsAndBidirectionalOverridesButKeepsTabsAndLineFeeds) {
  const MappingCase cases[] = {
      {std::string_view("a\0b", 3), "ab"},
      {"line\r\none\ttwo\x1B[31m\x07", "line\none\ttwo[31m"},
      // Right-to-left override and isolate, embedding, pop: gone; marks and other text stay.
      {"abc\xE2\x80\xAE"
       "txt.exe\xE2\x81\xA7x\xE2\x80\xAAy\xE2\x80\xACz",
       "abctxt.exexyz"},
      {"\xE2\x80\x8F"
       "caf\xC3\xA9 \xE2\x80\xA9",
       "\xE2\x80\x8F"
       "caf\xC3\xA9 \xE2\x80\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutUnsafeControls(c.input), c.expected) << c.input;
}

// What a host wrote reaches a message bounded, its control characters and the bytes of no
// UTF-8 character escaped, and other characters as they are; shown again, it is unchanged.
TEST(UnicodeTextTest, AHostsValueIsQuotedBoundedWithItsControlsEscaped) {
  struct Case {
    std::string value;
    std::string shown;
  };
  const Case cases[] = {
      {"vocab.txt", "vocab.txt"},
      {"a b\\c", "a b\\c"},
      {"line\nbreak\rreturn\ttab", "line\\nbreak\\rreturn\\ttab"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\x99", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\x99"},
      // A C1 control (CSI), a lone byte, a cut character, a surrogate, an overlong slash.
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b"
       "2J"},
      {"\xff\xe2\x82", "\\xff\\xe2\\x82"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      // A right-to-left override in a listed path would show the name after it reversed.
      {"models/\xe2\x80\xae"
       "xnno.txt",
       "models/\\xe2\\x80\\xae"
       "xnno.txt"},
      {"\xe2\x81\xa6isolate\xe2\x81\xa9", "\\xe2\\x81\\xa6isolate\\xe2\\x81\\xa9"},
      {std::string(300, 'a'), std::string(300, 'a')},
      {std::string(301, 'a'), std::string(297, 'a') + "..."},
      {std::string(296, 'a') + "\n\n", std::string(296, 'a') + "\\n\\n"},
      {std::string(297, 'a') + "\n\n", std::string(297, 'a') + "..."},
      {std::string(100000, 'a'), std::string(297, 'a') + "..."},
      {std::string(295, 'a') + "\xe2\x80\x94\xe2\x80\x94", std::string(295, 'a') + "..."},
  };
  for (const auto& c : cases) {
    const std::string shown = shownHostValue(c.value);
    EXPECT_EQ(shown, c.shown) << c.value.substr(0, 100);
    EXPECT_EQ(shownHostValue(shown), shown) << c.value.substr(0, 100);
  }
}

TEST(UnicodeTextTest, ControlsAndInvisibleCodePointsAreTold) {
  for (const char32_t c : {U'\0', U'\x1b', U'\n', U'\x7f', U'\x9b', U'\u00ad', U'\u200b', U'\u200f',
                           U'\u202e', U'\u2066', U'\ufeff', U'\U000E0041'})
    EXPECT_TRUE(isControlOrIgnorable(c)) << static_cast<std::uint32_t>(c);
  for (const char32_t c : {U' ', U'a', U'\u00a0', U'\u00e9', U'\u2014', U'\ufffd', U'\U0001F399'})
    EXPECT_FALSE(isControlOrIgnorable(c)) << static_cast<std::uint32_t>(c);
}

TEST(UnicodeTextTest, NormalisesToComposedAndDecomposedForms) {
  EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");
  EXPECT_EQ(nfd("\xC3\xA9"), "e\xCC\x81");
  EXPECT_EQ(nfd("\xEA\xB0\x80"), "\xE1\x84\x80\xE1\x85\xA1");  // Hangul syllable GA
  EXPECT_EQ(nfc("\xE1\x84\x80\xE1\x85\xA1"), "\xEA\xB0\x80");
  EXPECT_EQ(nfc("a\xC3"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tavrin::foundation
