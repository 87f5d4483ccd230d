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

TEST(EscapedOccurrencesTest, OverlappingOccurrencesAreOneSpanAndNeighboursStayApart) {
  EXPECT_EQ(marked("x abcdef12ghij y", {"abcdef12", "ef12ghij"}), "x [abcdef12ghij] y");
  EXPECT_EQ(marked("aaaa", {"aaa"}), "[aaaa]");
  EXPECT_EQ(marked("sk-1sk-1", {"sk-1"}), "[sk-1][sk-1]");
  EXPECT_EQ(marked("nothing", {""}), "nothing");
}

}  // namespace
}  // namespace tavrin::foundation
