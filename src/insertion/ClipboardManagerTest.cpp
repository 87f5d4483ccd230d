#include "insertion/ClipboardManager.h"

#include <gtest/gtest.h>

#include "insertion/InsertionFakes.h"

namespace tavrin::insertion {
namespace {

using testing::FakePasteboard;

const std::string kHead = "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n<body>\n";
const std::string kTail = "\n</body>\n</html>";

std::string html(const cleanup::StyledText& text) { return ClipboardManager::htmlData(text).value(); }

TEST(ClipboardManager, HtmlWithoutSpans) {
  EXPECT_EQ(kHead.size(), 68u);
  EXPECT_EQ(kTail.size(), 16u);
  struct Case {
    std::string text, paragraphs;
  };
  const Case cases[] = {
      {"a<b", "<p>a&lt;b</p>"},
      {"x &lt; y", "<p>x &amp;lt; y</p>"},
      {"\"it's\" >", "<p>&quot;it&#39;s&quot; &gt;</p>"},
      {"one\ntwo\n\nthree", "<p>one<br>\ntwo</p>\n<p>three</p>"},
      {"one\n\n\n\ntwo", "<p>one</p>\n<p>two</p>"},
      {"", "<p><br></p>"},
      {"\n\nlead", "<p><br></p>\n<p>lead</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(html({c.text, {}}), kHead + c.paragraphs + kTail) << c.text;
}

TEST(ClipboardManager, HtmlItalicsSkipSpansBeyondTheText) {
  EXPECT_EQ(html({"say hello now", {{4, 5}, {10, 9}}}), kHead + "<p>say <i>hello</i> now</p>" + kTail);
  // A span over a paragraph break closes and opens again.
  EXPECT_EQ(html({"ab\n\ncd", {{1, 4}}}), kHead + "<p>a<i>b</i></p>\n<p><i>c</i>d</p>" + kTail);
}

TEST(ClipboardManager, RtfBreaksItalicsAndEscapes) {
  std::string rtf = ClipboardManager::rtfData({"a\nb\n\nc", {}}).value();
  EXPECT_EQ(rtf.substr(0, 6), "{\\rtf1");
  EXPECT_NE(rtf.find("a\\line b\\par c}"), std::string::npos) << rtf;
  std::string italic = ClipboardManager::rtfData({"x {é} y", {{2, 3}}}).value();
  EXPECT_NE(italic.find("x \\i \\{\\u233?\\}\\i0  y}"), std::string::npos) << italic;
}

TEST(ClipboardManager, Paragraphs) {
  EXPECT_EQ(ClipboardManager::paragraphs("a\nb"), (std::vector<std::string_view>{"a\nb"}));
  EXPECT_EQ(ClipboardManager::paragraphs("a\n\n\nb\n\n"), (std::vector<std::string_view>{"a", "b", ""}));
  EXPECT_EQ(ClipboardManager::paragraphs(""), (std::vector<std::string_view>{""}));
}

TEST(ClipboardManager, FormatSummary) {
  EXPECT_EQ((ClipboardPayload{"t", std::nullopt, std::nullopt}.formatSummary()), "plain");
  EXPECT_EQ((ClipboardPayload{"t", "h", std::nullopt}.formatSummary()), "plain,html");
  EXPECT_EQ((ClipboardPayload{"t", std::nullopt, "r"}.formatSummary()), "plain,rtf");
  EXPECT_EQ((ClipboardPayload{"t", "h", "r"}.formatSummary()), "plain,html,rtf");
}

TEST(ClipboardManager, WriteMarksPayloadTransient) {
  FakePasteboard pasteboard;
  ClipboardManager manager(pasteboard);
  auto receipt = manager.write({"hello", std::nullopt, std::nullopt});
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->changeCountAtWrite, pasteboard.count);
  ASSERT_EQ(pasteboard.items.size(), 1u);
  const ClipboardItem& item = pasteboard.items[0];
  ASSERT_EQ(item.size(), 2u);
  EXPECT_EQ(item[0].first, kPlainTextType);
  EXPECT_EQ(item[1], (std::pair{std::string(kTransientMarkerType), FakePasteboard::bytes("secret")}));
}

TEST(ClipboardManager, RestoreOnlyWhileOurWriteIsCurrent) {
  FakePasteboard pasteboard;
  pasteboard.items = {
      {{"text/html", FakePasteboard::bytes("<b>x</b>")}, {"UTF8_STRING", FakePasteboard::bytes("x")}}, {}};
  ClipboardManager manager(pasteboard);
  ClipboardSnapshot snapshot = manager.snapshot();
  EXPECT_EQ(snapshot.items.size(), 1u);
  auto receipt = manager.write({"payload", "h", "r"});
  EXPECT_FALSE(manager.restore(snapshot, *receipt));
  EXPECT_EQ(pasteboard.items, snapshot.items);

  auto second = manager.write({"payload", std::nullopt, std::nullopt});
  pasteboard.userCopies("mine");
  EXPECT_TRUE(manager.restore(snapshot, *second));
  EXPECT_EQ(pasteboard.plainText(), "mine");
}

TEST(ClipboardManager, FailedWriteReportsWhetherContentWasLost) {
  FakePasteboard pasteboard;
  ClipboardManager manager(pasteboard);
  bool lost = true;
  pasteboard.failNextWrites = FakePasteboard::WriteFailure::refused;
  EXPECT_FALSE(manager.write({"x", std::nullopt, std::nullopt}, &lost));
  EXPECT_FALSE(lost);
  pasteboard.failNextWrites = FakePasteboard::WriteFailure::failedAfterClear;
  EXPECT_FALSE(manager.write({"x", std::nullopt, std::nullopt}, &lost));
  EXPECT_TRUE(lost);
}

}  // namespace
}  // namespace tavrin::insertion
