#include "foundation/EscapedOccurrences.h"

#include <gtest/gtest.h>

namespace tavrin::foundation {
namespace {

// `text` with each span found put in brackets.
std::string marked(std::string_view text, const std::vector<std::string>& needles) {
  std::string result;
  std::size_t from = 0;
  for (const auto& span : escapedOccurrences(text, needles)) {
    result.append(text.substr(from, span.begin - from)).append("[");
    result.append(text.substr(span.begin, span.end - span.begin)).append("]");
    from = span.end;
  }
  return result.append(text.substr(from));
}

TEST(EscapedOccurrencesTest, FindsANeedleAsItIsAndBehindEveryJsonEscape) {
  const std::string slashed = "aB3/jK2+Q==";
  const std::string quoted = "Tk9\"q\\s-L";
  const std::string accented = "p\xC3\xA4ss-w";    // "päss-w"
  const std::string emoji = "k\xF0\x9F\x98\x80y";  // U+1F600 between two letters
  const std::string tabbed = "a\tb-c";
  struct Case {
    std::string text;
    std::string needle;
    std::string expected;
  };
  const Case cases[] = {
      {"key aB3/jK2+Q== end", slashed, "key [aB3/jK2+Q==] end"},
      {R"({"m":"aB3\/jK2+Q=="})", slashed, R"({"m":"[aB3\/jK2+Q==]"})"},
      {R"(aB3\u002fjK2+Q== aB3\u002FjK2+Q==)", slashed, R"([aB3\u002fjK2+Q==] [aB3\u002FjK2+Q==])"},
      // Escaped twice: a JSON body quoted in a JSON record, by writers that escape slashes or not.
      {R"(aB3\\\/jK2+Q== aB3\\/jK2+Q==)", slashed, R"([aB3\\\/jK2+Q==] [aB3\\/jK2+Q==])"},
      {R"(aB3\\u002fjK2+Q==)", slashed, R"([aB3\\u002fjK2+Q==])"},
      {R"(aB3\\\\\\\/jK2+Q==)", slashed, R"([aB3\\\\\\\/jK2+Q==])"},
      {R"(Tk9\"q\\s-L Tk9\\\"q\\\\s-L)", quoted, R"([Tk9\"q\\s-L] [Tk9\\\"q\\\\s-L])"},
      {R"(Tk9"q\s-L)", quoted, R"([Tk9"q\s-L])"},
      {R"(p\u00e4ss-w p\u00E4ss-w päss-w)", accented, R"([p\u00e4ss-w] [p\u00E4ss-w] [päss-w])"},
      {R"(k\ud83d\ude00y)", emoji, R"([k\ud83d\ude00y])"},
      {R"(a\tb-c a\u0009b-c)", tabbed, R"([a\tb-c] [a\u0009b-c])"},
      // A backslash that starts no escape stands as itself; what follows is read again.
      {R"(\qaB3\/jK2+Q== \u00zaB3/jK2+Q== \ud83daB3/jK2+Q==)", slashed,
       R"(\q[aB3\/jK2+Q==] \u00z[aB3/jK2+Q==] \ud83d[aB3/jK2+Q==])"},
      {R"(aB3\/jK2+Q=! aB3\/jK2)", slashed, R"(aB3\/jK2+Q=! aB3\/jK2)"},
      {"", slashed, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(marked(c.text, {c.needle}), c.expected) << c.text;
}

// What an address or a hostile server makes of a key: percent-encoded, and with controls or
// invisible marks put inside, which a reader does not see.
TEST(EscapedOccurrencesTest, FindsANeedlePercentEncodedOrWithInvisibleCharactersInside) {
  const std::string key = "aB3/jK2+Q==";
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"?key=aB3%2FjK2%2BQ%3D%3D&x=1", "?key=[aB3%2FjK2%2BQ%3D%3D]&x=1"},
      {"aB3%2fjK2%2bQ%3d%3d", "[aB3%2fjK2%2bQ%3d%3d]"},
      {"%61%42%33%2F%6A%4B%32%2B%51%3D%3D", "[%61%42%33%2F%6A%4B%32%2B%51%3D%3D]"},
      {"aB3%252FjK2%252BQ%253D%253D", "[aB3%252FjK2%252BQ%253D%253D]"},
      {R"({"m":"aB3%2FjK2\u002bQ=="})", R"({"m":"[aB3%2FjK2\u002bQ==]"})"},
      {"aB3/j\xe2\x80\xaeK2+Q==", "[aB3/j\xe2\x80\xaeK2+Q==]"},
      {"aB3/j\x1b[0mK2+Q==", "aB3/j\x1b[0mK2+Q=="},
      {"aB3/j\x1b\x07K2+Q\xc2\x9b==", "[aB3/j\x1b\x07K2+Q\xc2\x9b==]"},
      {"aB3\xe2\x80\x8b/jK2+Q\xef\xbb\xbf==", "[aB3\xe2\x80\x8b/jK2+Q\xef\xbb\xbf==]"},
      {R"(aB3/j\u202eK2+Q==)", R"([aB3/j\u202eK2+Q==])"},
      {"aB3/j%E2%80%AEK2+Q==", "[aB3/j%E2%80%AEK2+Q==]"},
      // A percent sign that starts no escape stands as itself.
      {"100% aB3/jK2+Q== %zz %4", "100% [aB3/jK2+Q==] %zz %4"},
      {"aB3/jK2+Q=%3", "aB3/jK2+Q=%3"},
      // A byte of no character is seen, and parts the needle.
      {"aB3/j\xffK2+Q==", "aB3/j\xffK2+Q=="},
  };
  for (const auto& c : cases) EXPECT_EQ(marked(c.text, {key}), c.expected) << c.text;
  EXPECT_EQ(marked("x aB3/jK2+Q== y", {"aB3/j\xe2\x80\x8bK2+Q=="}), "x [aB3/jK2+Q==] y");
  EXPECT_EQ(marked("nothing", {"\x1b\xe2\x80\xae"}), "nothing");
}

TEST(EscapedOccurrencesTest, OverlappingOccurrencesAreOneSpanAndNeighboursStayApart) {
  EXPECT_EQ(marked("x abcdef12ghij y", {"abcdef12", "ef12ghij"}), "x [abcdef12ghij] y");
  EXPECT_EQ(marked("aaaa", {"aaa"}), "[aaaa]");
  EXPECT_EQ(marked("sk-1sk-1", {"sk-1"}), "[sk-1][sk-1]");
  EXPECT_EQ(marked("nothing", {""}), "nothing");
}

}  // namespace
}  // namespace tavrin::foundation
