#include "ask/AskAnswerBlocks.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tavrin::ask {
namespace {

using B = AskContentBlock;

// Every prefix of each answer, fed as it streams in, reads as the whole reader reads it.
TEST(AskAnswerBlocksTest, AGrowingAnswerReadsAsTheWholeTextReads) {
  const std::string fence = "```";
  const std::string answers[] = {
      "# Plan\n\nFirst **bold** line\nsecond line\n\n- a\n- b\n\n1. one\n2. two\n\n> quoted\n> "
      "more\n\n---\n\nEnd.",
      "Code:\n\n" + fence + "cpp\nint a;\n\nint b;\n" + fence + "\n\nAfter the code.\n\n" + fence + "\nopen",
      "Intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nTail",
      "Text\n\n<div>\n\nmore text",
      "See ![shot](x.png)\n\nlater",
      "Windows\r\nlines\r\n\r\n- item\r\n",
      "\n  \n\n",
      "Para\n\n\n\n## Heading\n" + fence + "\n| a |\n|---|\n" + fence + "\nclosed",
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer);
    AskAnswerBlocks reader;
    std::vector<B> previous;
    for (std::size_t length = 0; length <= answer.size(); ++length) {
      const std::string_view prefix = std::string_view(answer).substr(0, length);
      const std::size_t unchanged = reader.update(prefix);
      const auto expected = B::parse(prefix);
      ASSERT_EQ(reader.blocks(), expected) << "after " << length << " bytes";
      ASSERT_LE(unchanged, std::min(previous.size(), expected.size()));
      for (std::size_t i = 0; i < unchanged; ++i) ASSERT_EQ(previous[i], expected[i]);
      previous = expected;
    }
    // A text that does not extend the last one is read afresh.
    EXPECT_EQ(reader.update("other"), 0U);
    EXPECT_EQ(reader.blocks(), B::parse("other"));
  }
}

// Timing row: a long answer streamed in small pieces costs time linear in its length (read
// whole at each piece it took quadratic time), and the closed blocks are reported unchanged.
TEST(AskAnswerBlocksTest, StreamingALongAnswerCostsLinearTime) {
  std::string answer;
  for (int i = 0; answer.size() < 1024 * 1024; ++i)
    answer += "Paragraph " + std::to_string(i) + " with *some* text and a [link](https://example.com).\n\n";
  AskAnswerBlocks reader;
  const auto start = std::chrono::steady_clock::now();
  std::size_t unchanged = 0;
  for (std::size_t length = 0; length < answer.size(); length += 512)
    unchanged = reader.update(std::string_view(answer).substr(0, length));
  reader.update(answer);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GT(unchanged, 10000U);
  EXPECT_EQ(reader.blocks().size(), B::parse(answer).size());
  EXPECT_LT(elapsed, std::chrono::seconds(10)) << "the whole answer was read again at each piece";
}

}  // namespace
}  // namespace tavrin::ask
