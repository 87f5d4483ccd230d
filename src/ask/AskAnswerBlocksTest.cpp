#include "ask/AskAnswerBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrin::ask {
namespace {

using B = AskContentBlock;

// The reader's blocks, to compare with those of the whole reader.
std::vector<B> blocksOf(const AskAnswerBlocks& reader) {
  return {reader.blocks().begin(), reader.blocks().end()};
}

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
      ASSERT_EQ(blocksOf(reader), expected) << "after " << length << " bytes";
      ASSERT_LE(unchanged, std::min(previous.size(), expected.size()));
      for (std::size_t i = 0; i < unchanged; ++i) ASSERT_EQ(previous[i], expected[i]);
      previous = expected;
    }
    // A text that does not extend the last one is read afresh.
    EXPECT_EQ(reader.update("other"), 0U);
    EXPECT_EQ(blocksOf(reader), B::parse("other"));
  }
}

// Long unfinished lines of every kind, read as they grow byte by byte: once a line's kind is
// known only its new characters are added, and what they add is what the whole reader reads,
// up to spaces that arrive byte by byte at its end.
TEST(AskAnswerBlocksTest, ALongUnfinishedLineGrowsAsTheWholeTextReads) {
  const std::string words = "some **words** and `code` with [a link](https://example.com) ";
  const std::string ideographicSpace = "\u3000";
  const std::string fence = "```";
  const std::string lines[] = {
      "Para " + words + words + "  \t",
      "# Heading " + words + ideographicSpace + " ",
      "####### seven " + words,
      "- item " + words + "\r",
      "12. item " + words,
      "0000000000000000000000000001. item " + words,
      "> quoted " + words + ideographicSpace,
      "  <div " + words + ">",
      "text ![shot](x.png) " + words,
      fence + "  cpp-language " + words,
      "-*-*-*-*-*-*-*-*-* x",
      "| a | b " + words,
      "|---|---|---|---|---|---",
      ":--:|:--|---|--:",
      "-------------- -",
      "*************** *-",
      "```|---|---|---",
      "~~~~~~~~~~~~ |",
      "00000000000000000000000000012345678901234567890123456789",
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac " + words,
  };
  const std::string before[] = {"",        "Intro line\n",       "- one\n",    "1. one\n",
                                "> one\n", fence + "\nint a;\n", "| a | b |\n"};
  for (const auto& start : before) {
    for (const auto& line : lines) {
      const std::string answer = start + line + "\nnext line\n" + line;
      SCOPED_TRACE(answer);
      AskAnswerBlocks reader;
      for (std::size_t length = 0; length <= answer.size(); ++length) {
        const std::string_view prefix = std::string_view(answer).substr(0, length);
        reader.update(prefix);
        ASSERT_EQ(blocksOf(reader), B::parse(prefix)) << "after " << length << " bytes";
      }
    }
  }
}

// The work of reading a whole stream in 512-byte pieces, each known to extend the last: bytes
// looked at, copied and compared, not time.
std::size_t answerStreamReadingWork(const std::string& answer) {
  AskAnswerBlocks reader;
  for (std::size_t end = 512; end < answer.size() + 512; end += 512)
    reader.extend(std::string_view(answer).substr(0, std::min(end, answer.size())));
  EXPECT_EQ(blocksOf(reader), B::parse(answer));
  return reader.work();
}

// `unit` repeated to `bytes` long, after `head`.
std::string answerRepeatedTo(std::size_t bytes, std::string_view head, std::string_view unit) {
  std::string text(head);
  while (text.size() < bytes) text += unit;
  text.resize(bytes);
  return text;
}

// An answer whose open block never closes (one long line, or many lines without a blank one,
// a long item, a long code block, an answer shown as written) is read once: the whole
// stream's work grows with its length, not with its square.
TEST(AskAnswerBlocksTest, StreamingAnOpenBlockReadsEachByteAFewTimes) {
  const std::string sentence =
      "The **warehouse** report lists the [figures](https://example.com/q3) for Q3. ";
  struct Case {
    std::string_view name;
    std::string head;
    std::string unit;
  };
  const Case cases[] = {
      {"one line", "", sentence},
      {"lines of one paragraph", "", sentence + "\n"},
      {"one list item", "- ", sentence},
      {"list items", "", "- " + sentence + "\n"},
      {"a quote", "", "> " + sentence + "\n"},
      {"a heading", "## ", sentence},
      {"code", "```text\n", sentence + "\n\n"},
      {"as written", "![chart](c.png)\n\n", sentence},
      {"table rules", "", "|---"},
      {"digits", "", "0123456789"},
      {"table rules in code", "```\n", "|---"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t half = answerStreamReadingWork(answerRepeatedTo(32 * 1024, c.head, c.unit));
    const std::size_t whole = answerStreamReadingWork(answerRepeatedTo(64 * 1024, c.head, c.unit));
    EXPECT_LT(whole, half * 5 / 2) << "twice the text, " << double(whole) / double(half) << " times the work";
    EXPECT_LT(whole, 8U * 64 * 1024) << whole;
  }
}

// A long answer streamed in small pieces is read once (read whole at each piece it took
// quadratic time; bench/AskBench.cpp times it), and the closed blocks are reported unchanged.
TEST(AskAnswerBlocksTest, StreamingALongAnswerReadsItOnceAndKeepsItsClosedBlocks) {
  std::string answer;
  for (int i = 0; answer.size() < 1024 * 1024; ++i)
    answer += "Paragraph " + std::to_string(i) + " with *some* text and a [link](https://example.com).\n\n";
  AskAnswerBlocks reader;
  std::size_t unchanged = 0;
  for (std::size_t length = 0; length < answer.size(); length += 512)
    unchanged = reader.extend(std::string_view(answer).substr(0, length));
  reader.extend(answer);
  EXPECT_GT(unchanged, 10000U);
  EXPECT_EQ(reader.blocks().size(), B::parse(answer).size());
  EXPECT_LT(reader.work(), 8U * answer.size()) << "the whole answer was read again at each piece";
}

// The places of the elements of a sequence that grows as an answer streams, looked at after each
// update: the first element and one at each power of two, once complete (the last may still be
// the unfinished line's), and how many times one was found moved.
template <typename Sequence>
struct PlacesKept {
  std::vector<std::pair<std::size_t, const typename Sequence::value_type*>> tracked;
  std::size_t moved = 0;

  void look(const Sequence& sequence) {
    for (const auto& [index, address] : tracked) moved += &sequence[index] != address;
    for (std::size_t next = tracked.empty() ? 0 : std::max<std::size_t>(2 * tracked.back().first, 1);
         next + 1 < sequence.size(); next = std::max<std::size_t>(2 * next, 1))
      tracked.emplace_back(next, &sequence[next]);
  }
};

// A list of 100,000 items streamed in 512-byte pieces: no update moves the items the list holds
// (kept in a vector, all of them moved when the list outgrew its room, and the updates past
// 32,768 and 65,536 items took longer than a frame), and the whole stream reads each byte a few
// times.
TEST(AskAnswerBlocksTest, ALongListsItemsStayWhereTheyAreAsItGrows) {
  std::string answer;
  for (int i = 1; i <= 100000; ++i) answer += std::to_string(i) + ". x\n";
  AskAnswerBlocks reader;
  PlacesKept<B::Items> items;
  for (std::size_t end = 512; end < answer.size() + 512; end += 512) {
    reader.extend(std::string_view(answer).substr(0, std::min(end, answer.size())));
    items.look(std::get<B::OrderedList>(reader.blocks().front().value).items);
  }
  EXPECT_EQ(items.tracked.size(), 18U);
  EXPECT_EQ(items.moved, 0U) << "items moved";
  EXPECT_EQ(std::get<B::OrderedList>(reader.blocks().front().value).items.size(), 100000U);
  EXPECT_LT(reader.work(), 8U * answer.size()) << reader.work();
}

// An answer of small blocks, a heading, a list, a quote, a rule and a paragraph by turns, each
// line a block of its own, streamed in 512-byte pieces past 262,144 blocks: no update moves the
// blocks the reader holds (kept in a vector, all of them moved when it outgrew its room, and each
// list's move allocated: that update took 96-137 ms past 262,144 one-line lists).
TEST(AskAnswerBlocksTest, ManySmallBlocksStayWhereTheyAreAsTheAnswerGrows) {
  const std::string unit = "# h\n1. x\n> q\n---\np\n# h\n- y\n> q\n---\np\n";
  std::string answer;
  for (int i = 0; i < 26220; ++i) answer += unit;
  AskAnswerBlocks reader;
  PlacesKept<AskAnswerBlocks::Blocks> blocks;
  for (std::size_t end = 512; end < answer.size() + 512; end += 512) {
    reader.extend(std::string_view(answer).substr(0, std::min(end, answer.size())));
    blocks.look(reader.blocks());
  }
  EXPECT_EQ(blocks.tracked.size(), 20U);
  EXPECT_EQ(blocks.moved, 0U) << "blocks moved";
  ASSERT_EQ(reader.blocks().size(), 262200U);
  const auto units = B::parse(unit);
  EXPECT_TRUE(std::equal(units.begin(), units.end(),
                         reader.blocks().end() - static_cast<std::ptrdiff_t>(units.size())));
  EXPECT_LT(reader.work(), 8U * answer.size()) << reader.work();
}

// The text `unchangedText()` speaks of in `blocks`: that of block `index`, or of its item `item` in
// a list; none where there is none.
std::optional<std::string> firstTextThatMayChange(const AskAnswerBlocks::Blocks& blocks, std::size_t index,
                                                  std::size_t item) {
  if (index >= blocks.size()) return std::nullopt;
  return std::visit(
      [item](const auto& value) -> std::optional<std::string> {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, B::UnorderedList> || std::is_same_v<T, B::OrderedList>)
          return item < value.items.size() ? std::optional(value.items[item]) : std::nullopt;
        else if constexpr (std::is_same_v<T, B::ThematicBreak>)
          return std::nullopt;
        else
          return value.text;
      },
      blocks[index].value);
}

// The bytes said to be kept by the first text that may change are the same before and after each
// update, as answers of every shape stream in byte by byte; and they are most of it: what is
// left to compare adds up to a few times the answer's length.
TEST(AskAnswerBlocksTest, TheFirstTextThatMayChangeKeepsTheBytesItSaysItKept) {
  const std::string fence = "```";
  const std::string words = "some **words** and `code` with [a link](https://example.com) ";
  const std::string answers[] = {
      "# Plan\n\nFirst **bold** line\nsecond line\n\n- a\n- b\n\n1. one\n2. two\n\n> quoted\n> "
      "more\n\n---\n\nEnd.",
      "Code:\n\n" + fence + "cpp\nint a;\r\n\nint b;\n" + fence + "\n\nAfter the code.\n\n" + fence +
          "\nopen " + words + words,
      "Intro\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nTail " + words,
      "See ![shot](x.png)\n\nlater " + words,
      "Para " + words + words + "  \t\nmore " + words,
      "## Heading " + words + "\n\n- item " + words + words + "\n- next " + words,
      "12. item " + words + "\n13. item " + words + "\n> quoted " + words + "\n> more " + words,
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac " + words + words,
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer);
    AskAnswerBlocks reader;
    AskAnswerBlocks::Blocks before;
    std::size_t left = 0;
    for (std::size_t length = 1; length <= answer.size(); ++length) {
      const std::size_t unchanged = reader.extend(std::string_view(answer).substr(0, length));
      const std::size_t kept = reader.unchangedText();
      const auto was = firstTextThatMayChange(before, unchanged, reader.unchangedItems());
      const auto now = firstTextThatMayChange(reader.blocks(), unchanged, reader.unchangedItems());
      if (kept > 0) {
        ASSERT_TRUE(was && now) << length;
        ASSERT_LE(kept, std::min(was->size(), now->size())) << length;
        ASSERT_EQ(was->substr(0, kept), now->substr(0, kept)) << length;
      }
      left += was ? was->size() - std::min(kept, was->size()) : 0;
      before = reader.blocks();
    }
    EXPECT_LT(left, 4 * answer.size()) << "bytes not said to be kept";
  }
}

// The items of an open list said to be unchanged are the same as after the last update, and
// all but the one the unfinished line may still change are: a list streamed byte by byte
// (ended by a line, turning literal, or followed by another text) is checked at each byte.
TEST(AskAnswerBlocksTest, AnOpenListSaysWhichOfItsItemsAreUnchanged) {
  const auto itemsOf = [](const AskAnswerBlocks::Blocks& blocks, std::size_t index) {
    B::Items items;
    if (index >= blocks.size()) return items;
    if (const auto* list = std::get_if<B::UnorderedList>(&blocks[index].value)) items = list->items;
    if (const auto* list = std::get_if<B::OrderedList>(&blocks[index].value)) items = list->items;
    return items;
  };
  struct Case {
    const char* name;
    std::string text;
    std::size_t keptAtTheEnd;  // items unchanged by the last byte
  };
  const Case cases[] = {
      {"bullets", "Intro\n\n- one *a*\n- two\n- three\n- four and more", 3},
      {"numbers", "7. one\n8. two\n9. three\n10. four\n11. five", 4},
      {"a line that ends the list", "- one\n- two\n- three\nafter the list", 3},
      {"a list that becomes literal", "- one\n- two\n- ![chart](c.png) three", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AskAnswerBlocks reader;
    AskAnswerBlocks::Blocks before;
    for (std::size_t length = 1; length <= c.text.size(); ++length) {
      const std::size_t unchanged = reader.update(std::string_view(c.text).substr(0, length));
      const std::size_t kept = reader.unchangedItems();
      const auto was = itemsOf(before, unchanged);
      const auto now = itemsOf(reader.blocks(), unchanged);
      ASSERT_LE(kept, std::min(was.size(), now.size())) << length;
      EXPECT_TRUE(std::equal(was.begin(), was.begin() + static_cast<std::ptrdiff_t>(kept), now.begin()))
          << length;
      if (length == c.text.size()) {
        EXPECT_EQ(kept, c.keptAtTheEnd);
      }
      before = reader.blocks();
    }
    reader.update("- other\n- list");
    EXPECT_EQ(reader.unchangedItems(), 0U) << "a text that does not extend the last one starts afresh";
  }
}

}  // namespace
}  // namespace tavrin::ask
