#include "cleanup/StyledText.h"

#include <gtest/gtest.h>

namespace tavrin::cleanup {
namespace {

TEST(StyledTextTest, InitKeepsPositiveSpansSortedByLocationThenLength) {
  StyledText styled("some text here", {{5, 0}, {2, 3}, {9, -1}, {2, 1}});
  EXPECT_EQ(styled.italicSpans, (std::vector<ItalicSpan>{{2, 1}, {2, 3}}));
  EXPECT_EQ(styled.text, "some text here");
  EXPECT_TRUE(StyledText("x", {}).italicSpans.empty());
}

TEST(StyledTextTest, AppendingTrailingSpace) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"", ""}, {"done", "done "}, {"done ", "done "}, {"done\n", "done\n "}, {"a\t", "a\t "}};
  for (const Case& c : cases) {
    EXPECT_EQ(StyledText(c.text, {{0, 1}}).appendingTrailingSpace().text, c.expected);
  }
  // A value that needs no space is returned as it is, spans untouched.
  StyledText unfiltered;
  unfiltered.text = "done ";
  unfiltered.italicSpans = {{4, 0}, {1, 1}};
  EXPECT_EQ(unfiltered.appendingTrailingSpace(), unfiltered);
  EXPECT_EQ(StyledText("done", {{0, 4}}).appendingTrailingSpace().italicSpans,
            (std::vector<ItalicSpan>{{0, 4}}));
}

TEST(StyledTextTest, RangeSummary) {
  EXPECT_EQ(StyledText("abc", {}).italicSpanRangeSummary(), "none");
  EXPECT_EQ(StyledText("abcd", {{0, 4}}).italicSpanRangeSummary(), "0:4");
  EXPECT_EQ(StyledText("x", {{10, 2}, {3, 5}}).italicSpanRangeSummary(), "3:5|10:2");
  StyledText negative;
  negative.italicSpans = {{-3, 2}};
  EXPECT_EQ(negative.italicSpanRangeSummary(), "-3:2");
}

TEST(StyledTextTest, Preview) {
  struct Case {
    StyledText styled;
    size_t limit;
    std::string expected;
  };
  const std::string words = "alpha beta gamma delta epsilon zeta";
  const Case cases[] = {
      {StyledText("abc", {}), 4, "none"},
      {StyledText("one\ntwo", {{0, 7}}), 4, "one\\ntwo"},
      {StyledText("short", {{3, 5}, {10, 1}}), 4, "unresolved"},
      {StyledText(words, {{0, 5}, {6, 4}, {11, 5}, {17, 5}, {23, 7}, {31, 4}}), 4,
       "alpha|beta|gamma|delta|+2 more"},
      {StyledText(words, {{0, 5}, {6, 4}, {90, 1}}), 2, "alpha|beta|+1 more"},
      {StyledText(words, {{0, 5}}), 0, "unresolved"},
      // Offsets count UTF-16 units: the emoji takes two.
      {StyledText("\U0001F600 hi", {{3, 2}}), 4, "hi"},
      // A span cutting a surrogate pair does not resolve.
      {StyledText("\U0001F600 hi", {{1, 2}}), 4, "unresolved"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.styled.italicSpanPreview(c.limit), c.expected) << c.styled.text;
}

TEST(ItalicSpanTest, JsonForm) {
  EXPECT_EQ(foundation::encodeJson(ItalicSpan{3, 5}), R"({"utf16Location":3,"utf16Length":5})");
  EXPECT_EQ(foundation::decodeJson<ItalicSpan>(R"({"utf16Length":2,"utf16Location":10,"extra":true})"),
            (ItalicSpan{10, 2}));
  EXPECT_THROW(foundation::decodeJson<ItalicSpan>(R"({"utf16Location":3})"), foundation::JsonDecodingError);
}

}  // namespace
}  // namespace tavrin::cleanup
