#include "ask/AskContentBlock.h"

#include <gtest/gtest.h>

#include "ask/InlineMarkdown.h"

namespace tavrin::ask {
namespace {

using B = AskContentBlock;
using backend::TavrinAskDraftKind;

B paragraph(std::string text) { return {B::Paragraph{std::move(text)}}; }

TEST(AskContentBlockTest, LinesBecomeBlocks) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<B> expected;
  };
  const std::string fence = "```";
  const std::vector<Case> cases = {
      {"empty", "", {{B::Literal{""}}}},
      {"blank lines only", "\n  \n", {{B::Literal{"\n  \n"}}}},
      {"heading", "## Title", {{B::Heading{2, "Title"}}}},
      {"heading keeps spaces", "##   Spaced", {{B::Heading{2, "  Spaced"}}}},
      {"not headings",
       "#Title\n\n#\n\n####### Seven",
       {paragraph("#Title"), paragraph("#"), paragraph("####### Seven")}},
      {"breaks",
       "* * *\n---\n___\n--",
       {{B::ThematicBreak{}}, {B::ThematicBreak{}}, {B::ThematicBreak{}}, paragraph("--")}},
      {"bullets", "- a\n+ b\n* c", {{B::UnorderedList{{"a", "b", "c"}}}}},
      {"a blank line splits lists", "- a\n\n- b", {{B::UnorderedList{{"a"}}}, {B::UnorderedList{{"b"}}}}},
      {"break-like item", "- a\n- - -", {{B::UnorderedList{{"a", "- -"}}}}},
      {"ordered", "3. three\n7. seven", {{B::OrderedList{3, {"three", "seven"}}}}},
      {"not ordered", "1) one\n\n1.5 kg", {paragraph("1) one"), paragraph("1.5 kg")}},
      {"a year", "2024. It rained", {{B::OrderedList{2024, {"It rained"}}}}},
      {"too large a number", "99999999999999999999. x", {paragraph("99999999999999999999. x")}},
      {"quote", "> a\n> b\nc", {{B::BlockQuote{"a\nb"}}, paragraph("c")}},
      {"empty quote", ">", {{B::BlockQuote{""}}}},
      {"code", fence + "json\n[1, 2]\n" + fence, {{B::Code{"json", "[1, 2]"}}}},
      {"longer fences", "~~~~\na\n~~~\nb\n~~~~~", {{B::Code{std::nullopt, "a\n~~~\nb"}}}},
      {"not a closing fence",
       fence + "\n" + fence + " more\n" + fence,
       {{B::Code{std::nullopt, "``` more"}}}},
      {"unclosed fence", fence + "\na\n\n", {{B::Code{std::nullopt, "a\n"}}}},
      {"indented paragraph", "  indented\ntext", {paragraph("  indented\ntext")}},
      {"a list ends a paragraph", "text\n- item", {paragraph("text"), {B::UnorderedList{{"item"}}}}},
      {"CRLF", "a\r\nb\r\n\r\n# H", {paragraph("a\nb"), {B::Heading{1, "H"}}}},
      {"table", "x\r\n| a | b |\r\n|---|:---:|", {{B::Literal{"x\r\n| a | b |\r\n|---|:---:|"}}}},
      {"bare separator", "a | b\n-----", {{B::Literal{"a | b\n-----"}}}},
      {"table in code",
       fence + "\n| a | b |\n|---|---|\n" + fence,
       {{B::Code{std::nullopt, "| a | b |\n|---|---|"}}}},
      {"image", "see ![img](x)", {{B::Literal{"see ![img](x)"}}}},
      {"html line", "  <div>", {{B::Literal{"  <div>"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(B::parse(c.text), c.expected) << c.name;
}

TEST(AskContentBlockTest, PlainTextOfResults) {
  struct Case {
    std::string text;
    TavrinAskDraftKind kind;
    std::string expected;
  };
  const Case cases[] = {
      {"**bold**", TavrinAskDraftKind::draft, "**bold**"},
      {"Hello **world**", TavrinAskDraftKind::answer, "Hello world"},
      {"", TavrinAskDraftKind::answer, ""},
      {"[setup](docs/setup) now", TavrinAskDraftKind::answer, "setup (docs/setup) now"},
      {"[x](x)", TavrinAskDraftKind::answer, "x"},
      {"[1] see [docs](setup)", TavrinAskDraftKind::answer, "[1] see docs"},
      {"3. three\n7. seven", TavrinAskDraftKind::answer, "3. three\n4. seven"},
      {"9223372036854775806. a\n1. b\n1. c", TavrinAskDraftKind::answer,
       "9223372036854775806. a\n9223372036854775807. b\n9223372036854775807. c"},
      {"- *a*\n- `b`", TavrinAskDraftKind::answer, "\u2022 a\n\u2022 b"},
      {"> *a*\n>\n> b", TavrinAskDraftKind::answer, "> a\n> \n> b"},
      {"# Head\npara\n\n---\n```\n**x**\n```", TavrinAskDraftKind::answer, "Head\n\npara\n\n---\n\n**x**"},
  };
  for (const auto& c : cases) EXPECT_EQ(B::plainText(c.text, c.kind), c.expected) << c.text;
}

TEST(InlineMarkdownTest, MarkupBecomesRunsAndWhitespaceStays) {
  const auto parsed = parseInlineMarkdown("a *b* **c** `d`  [e](f)\n  _g_");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->text, "a b c d  e\n  g");
  const std::vector<InlineRun> expected = {
      {0, 2},  {2, 1, true},
      {3, 1},  {4, 1, false, true},
      {5, 1},  {6, 1, false, false, true},
      {7, 2},  {9, 1, false, false, false, "f"},
      {10, 3}, {13, 1, true},
  };
  EXPECT_EQ(parsed->runs, expected);
  EXPECT_FALSE(parseInlineMarkdown("bad \xff byte")) << "callers fall back to the text";
}

// The reading of `text` cut at `at`: the first part's followed by the rest's.
InlineText joined(std::string_view text, std::size_t at) {
  auto read = parseInlineMarkdown(text.substr(0, at));
  appendInlineText(*read, *parseInlineMarkdown(text.substr(at)));
  return *read;
}

// The settled start of a growing text reads the same whatever follows: for every prefix of
// each text, its reading and the whole text's are the settled start's followed by the rest's.
TEST(InlineMarkdownTest, TheSettledStartOfAGrowingTextReadsTheSameWhateverFollows) {
  const std::string_view texts[] = {
      "The **warehouse** report for `Q3` lists [the figures](https://example.com/q3) and *notes* too. "
      "More **bold** words and `code` here. ",
      "Start *open and later words go on and on* then closed. And ` a lone tick, and `` two `` ticks. ",
      "A [bracket that opens and [another](x) link] and **strong *nested* text** at the end. ",
      "Escaped \\*stars\\* and _under_score_words and ***three*** and **a*b** c* d. ",
      "Links [with `code ]` inside](https://a.example/(x)) and [unclosed [ brackets. Last words. ",
  };
  for (const std::string_view text : texts) {
    std::size_t lastSettled = 0;
    for (std::size_t length = 0; length <= text.size(); ++length) {
      const std::string_view prefix = text.substr(0, length);
      const auto growing = parseGrowingInlineMarkdown(prefix);
      ASSERT_TRUE(growing);
      EXPECT_EQ(growing->inlineText, *parseInlineMarkdown(prefix));
      const std::size_t settled = growing->settled;
      EXPECT_EQ(joined(prefix, settled), *parseInlineMarkdown(prefix)) << prefix << " | " << settled;
      EXPECT_EQ(joined(text, settled), *parseInlineMarkdown(text)) << prefix << " | " << settled;
      lastSettled = std::max(lastSettled, settled);
    }
    EXPECT_GT(lastSettled, 0U) << text;
  }
}

// Texts whose markup is left open for long, or that have no spaces.
constexpr std::string_view kHeldTexts[] = {
    "Start **open and later words go on, with *em* and [a link](x) and `code`, never closed.",
    "Start *open and later words go on and on* then closed, and **more** after.",
    "A ` lone tick with **bold** words, then `` two `` ticks and a late ` tick.",
    "A [bracket left open and [another](x) link] and [one more [nested](y) then ] done.",
    "Under _score opens here and a*b*c then x_ closes it.",
    "\u4ed3\u5e93**\u62a5\u544a**\u5217\u51fa[\u94fe\u63a5](https://x.example/"
    "a)\u548c`\u4ee3\u7801`\u3002\u6570\u5b57",
    "https://example.com/a_b/*c*/d_(e)/f**g**h",
    "0123456789|---|---|0123456789",
    "***three*** and a**b*c and *a**b* and __x_y__ and _*mixed*_ end.",
};

// Whether `text` cut at `at` leaves a character in halves.
bool cutsACharacter(std::string_view text, std::size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// A held start reads the same unless text that follows closes what it leaves open, and text
// read on its own after it tells when it may: for every prefix of each text and every longer
// prefix, the rest read after the held start either reads as it does in the whole, or says
// which of the openings it may close.
TEST(InlineMarkdownTest, TextReadAfterAHeldStartReadsTheSameUnlessItClosesWhatWasLeftOpen) {
  for (const std::string_view text : kHeldTexts) {
    std::size_t lastHeld = 0;
    for (std::size_t length = 0; length <= text.size(); ++length) {
      if (cutsACharacter(text, length)) continue;
      const std::string_view prefix = text.substr(0, length);
      const auto growing = parseGrowingInlineMarkdown(prefix);
      ASSERT_TRUE(growing);
      const std::size_t held = growing->held;
      ASSERT_GE(held, growing->settled);
      lastHeld = std::max(lastHeld, held);
      EXPECT_EQ(joined(prefix, held), *parseInlineMarkdown(prefix)) << prefix << " | " << held;
      for (std::size_t end = length; end <= text.size(); ++end) {
        if (cutsACharacter(text, end)) continue;
        const std::string_view longer = text.substr(0, end);
        const auto rest = parseGrowingInlineMarkdown(longer.substr(held), growing->openings, held);
        ASSERT_TRUE(rest);
        if (rest->closesBefore)
          EXPECT_LT(*rest->closesBefore, held) << longer << " | " << held;
        else
          EXPECT_EQ(joined(longer, held), *parseInlineMarkdown(longer)) << longer << " | " << held;
      }
    }
    EXPECT_GT(lastHeld, text.size() / 2) << "the held start stays behind what is left open: " << text;
  }
}

// A text streamed in pieces and read on from its last held start, read again from an earlier one
// when it closes what a later one left open, reads as the whole at every length.
TEST(InlineMarkdownTest, AGrowingTextReadOnFromHeldStartsReadsAsTheWhole) {
  struct Place {
    std::size_t source = 0;
    InlineText reading{};
    InlineOpenings openings{};
  };
  for (const std::string_view text : kHeldTexts) {
    for (const std::size_t step : {1, 3, 7}) {
      std::vector<Place> places{{}};
      std::size_t readAgain = 0;
      for (std::size_t length = step; length < text.size() + step; length += step) {
        const std::string_view prefix = text.substr(0, std::min(length, text.size()));
        if (cutsACharacter(text, prefix.size())) continue;
        std::optional<GrowingInlineText> rest;
        for (;;) {
          rest = parseGrowingInlineMarkdown(prefix.substr(places.back().source), places.back().openings,
                                            places.back().source);
          ASSERT_TRUE(rest);
          if (!rest->closesBefore) break;
          ++readAgain;
          while (places.back().source > *rest->closesBefore) places.pop_back();
        }
        InlineText whole = places.back().reading;
        appendInlineText(whole, rest->inlineText);
        EXPECT_EQ(whole, *parseInlineMarkdown(prefix)) << prefix;
        if (rest->held > 0) {
          const std::size_t source = places.back().source + rest->held;
          InlineText reading = places.back().reading;
          appendInlineText(reading, *parseInlineMarkdown(prefix.substr(places.back().source, rest->held)));
          places.push_back({source, std::move(reading), rest->openings});
        }
      }
      EXPECT_LT(readAgain, 12U) << text;
    }
  }
}

// A character cut off at a growing text's end is not a fault: the text before it is read, and
// it stays as it came until it completes.
TEST(InlineMarkdownTest, ACharacterCutOffAtTheEndIsReadOnceItCompletes) {
  const std::string text = "**\u4ed3\u5e93** \u62a5";
  const auto cut = parseGrowingInlineMarkdown(std::string_view(text).substr(0, text.size() - 1));
  ASSERT_TRUE(cut);
  InlineText expected = *parseInlineMarkdown(std::string_view(text).substr(0, text.size() - 3));
  appendInlineText(expected, {text.substr(text.size() - 3, 2), {{0, 2}}});
  EXPECT_EQ(cut->inlineText, expected);
  EXPECT_LE(cut->held, text.size() - 3);
  EXPECT_FALSE(parseGrowingInlineMarkdown("bad \xff byte")) << "a fault within the text still is one";
}

TEST(InlineMarkdownTest, HostileInputCostsLinearTime) {
  // Openers without closers and brackets without links: a quadratic reader would take
  // minutes on these; ours reads them at once.
  std::string openers;
  for (int i = 0; i < 20'000; ++i) openers += "*a _b [c ";
  EXPECT_EQ(B::inlinePlainText(openers), openers);
  std::string backticks;
  for (int i = 1; i < 400; ++i) backticks += std::string(static_cast<std::size_t>(i), '`') + "x";
  EXPECT_EQ(B::inlinePlainText(backticks), backticks);
}

}  // namespace
}  // namespace tavrin::ask
