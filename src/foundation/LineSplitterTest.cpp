#include "foundation/LineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin::foundation {
namespace {

std::vector<std::string> split(const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  LineSplitter splitter([&](std::string_view line) { lines.emplace_back(line); });
  for (const auto& chunk : chunks) splitter.feed(chunk);
  splitter.finish();
  return lines;
}

TEST(LineSplitterTest, SplitsAtEverySeparatorAcrossChunks) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"a\nb\n"}, {"a", "b"}},
      {{"a\r\nb\rc\n"}, {"a", "b", "c"}},
      {{"a\r", "\nb"}, {"a", "b"}},      // CR LF split across chunks is one separator
      {{"a\r", "", "\nb"}, {"a", "b"}},  // an empty chunk in between changes nothing
      {{"a\r", "b"}, {"a", "b"}},        // a lone CR at a chunk end
      {{"a\n", "\nb"}, {"a", "", "b"}},  // LF LF is an empty line
      {{"a\r\r\nb"}, {"a", "", "b"}},    // CR then CR LF
      {{"{\"x\":", "1}", "\n{\"y\"", ":2}"}, {"{\"x\":1}", "{\"y\":2}"}},
      {{"last line without separator"}, {"last line without separator"}},
      {{"a\n"}, {"a"}},  // no empty line after a final separator
      {{"", ""}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.chunks), c.expected) << testing::PrintToString(c.chunks);
}

TEST(LineSplitterTest, ReportsTheUnfinishedLine) {
  LineSplitter splitter([](std::string_view) {});
  splitter.feed("done\npartial");
  EXPECT_EQ(splitter.pendingSize(), 7u);
}

}  // namespace
}  // namespace tavrin::foundation
