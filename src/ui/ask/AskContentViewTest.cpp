#include "ui/ask/AskContentView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <tuple>

#include "ui/testing/QtTestApplication.h"
#include "ui/testing/TextLayoutCount.h"

namespace tavrin::ui::ask {
namespace {

using backend::TavrinAskDraftKind;

constexpr std::string_view kContentViewAnswer =
    "## Plan\n\nFirst **bold** words here.\n\n- one\n- two\n\n```\nlet x = 1;\n```";

AskContentView makeContentViewFixture(std::string_view text, std::optional<TavrinAskDraftKind> kind) {
  testing::qtTestApplication();
  return AskContentView(text, kind, 420, AskContentColors::pill());
}

// The index of the text piece that reads `text`.
int contentPieceReading(const AskContentView& view, const QString& text) {
  for (std::size_t i = 0; i < view.pieces().size(); ++i)
    if (view.pieces()[i].layout && view.pieces()[i].layout->text() == text) return static_cast<int>(i);
  ADD_FAILURE() << "no piece reads " << text.toStdString();
  return 0;
}

// The middle of the character edge at `offset` of the piece, in content coordinates.
QPointF contentPointOf(const AskContentView& view, int piece, int offset) {
  const auto& layout = *view.pieces()[static_cast<std::size_t>(piece)].layout;
  const QTextLine line = layout.lineForTextPosition(offset);
  return view.pieces()[static_cast<std::size_t>(piece)].position +
         QPointF(line.cursorToX(offset), line.y() + line.height() / 2);
}

TEST(AskContentViewTest, ADragSelectsTheTextBetweenItsEndsAcrossBlocks) {
  const auto view = makeContentViewFixture(kContentViewAnswer, TavrinAskDraftKind::answer);
  struct Case {
    const char* name;
    QString fromPiece;
    int fromOffset;
    QString toPiece;
    int toOffset;
    QString expected;
  };
  const QString paragraph = QStringLiteral("First bold words here.");
  const Case cases[] = {
      {"within a paragraph", paragraph, 6, paragraph, 10, QStringLiteral("bold")},
      {"backwards", paragraph, 10, paragraph, 6, QStringLiteral("bold")},
      {"heading into a list item", QStringLiteral("Plan"), 2, QStringLiteral("one"), 2,
       QStringLiteral("an\n\nFirst bold words here.\n\n\u2022 on")},
      {"list item into the code", QStringLiteral("two"), 0, QStringLiteral("let x = 1;"), 3,
       QStringLiteral("two\n\nlet")},
      {"a press without a drag", paragraph, 4, paragraph, 4, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int from = contentPieceReading(view, c.fromPiece);
    const int to = contentPieceReading(view, c.toPiece);
    const auto anchor = view.positionAt(contentPointOf(view, from, c.fromOffset));
    const auto focus = view.positionAt(contentPointOf(view, to, c.toOffset));
    ASSERT_TRUE(anchor && focus);
    EXPECT_EQ(*anchor, (AskTextPosition{from, c.fromOffset}));
    EXPECT_EQ(*focus, (AskTextPosition{to, c.toOffset}));
    EXPECT_EQ(view.selectedText({*anchor, *focus}), c.expected);
  }
  // Everything reads as the copy button's plain text.
  const auto all = view.everything();
  ASSERT_TRUE(all);
  EXPECT_EQ(view.selectedText(*all).toStdString(),
            ::tavrin::ask::AskContentBlock::plainText(kContentViewAnswer, TavrinAskDraftKind::answer));
}

TEST(AskContentViewTest, PointsOutsideTheTextTakeTheNearestPosition) {
  const auto view = makeContentViewFixture(kContentViewAnswer, TavrinAskDraftKind::answer);
  const int paragraph = contentPieceReading(view, QStringLiteral("First bold words here."));
  const int firstMarker = paragraph + 1;
  const int one = contentPieceReading(view, QStringLiteral("one"));
  const int code = contentPieceReading(view, QStringLiteral("let x = 1;"));
  const auto& paragraphFrame = view.pieces()[static_cast<std::size_t>(paragraph)].frame;
  struct Case {
    const char* name;
    QPointF point;
    AskTextPosition expected;
  };
  const Case cases[] = {
      {"above everything", QPointF(30, -20), {contentPieceReading(view, QStringLiteral("Plan")), 0}},
      {"in the gap under the paragraph", QPointF(30, paragraphFrame.bottom() + 6), {firstMarker, 0}},
      {"right of a line's end", QPointF(415, paragraphFrame.center().y()), {paragraph, 22}},
      {"left of a list row", QPointF(-30, contentPointOf(view, one, 0).y()), {firstMarker, 0}},
      {"below everything", QPointF(30, view.height() + 40), {code, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view.positionAt(c.point), c.expected);
  }
  EXPECT_FALSE(makeContentViewFixture("---", TavrinAskDraftKind::answer).positionAt(QPointF(1, 1)))
      << "a rule alone has no text";
}

// Words as a screen reader reads them, in every script: Chinese has its dictionary words.
TEST(AskContentViewTest, ADoubleClickTakesTheWordOrTheRunThere) {
  struct Case {
    std::string_view answer;
    QString paragraph;
    int offset;
    QString expected;
  };
  const QString latin = QStringLiteral("First bold words here.");
  const QString chinese = QStringLiteral("我们今天去北京。");
  const Case cases[] = {
      {kContentViewAnswer, latin, 0, QStringLiteral("First")},
      {kContentViewAnswer, latin, 8, QStringLiteral("bold")},
      {kContentViewAnswer, latin, 5, QStringLiteral(" ")},
      {kContentViewAnswer, latin, 21, QStringLiteral(".")},
      {kContentViewAnswer, latin, 22, QStringLiteral(".")},
      {"我们今天去北京。", chinese, 3, QStringLiteral("今天")},
  };
  for (const auto& c : cases) {
    const auto view = makeContentViewFixture(c.answer, TavrinAskDraftKind::answer);
    const int paragraph = contentPieceReading(view, c.paragraph);
    EXPECT_EQ(view.selectedText(view.wordAt({paragraph, c.offset})), c.expected) << c.offset;
  }
}

TEST(AskContentViewTest, LinksAreFoundUnderTheirOwnCharactersOnly) {
  const auto view =
      makeContentViewFixture("See [the docs](https://example.com/docs) now.", TavrinAskDraftKind::answer);
  const int paragraph = contentPieceReading(view, QStringLiteral("See the docs now."));
  const auto& frame = view.pieces()[static_cast<std::size_t>(paragraph)].frame;
  struct Case {
    const char* name;
    QPointF point;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"on the link", contentPointOf(view, paragraph, 6) + QPointF(2, 0), "https://example.com/docs"},
      {"on its last letter", contentPointOf(view, paragraph, 11) + QPointF(2, 0), "https://example.com/docs"},
      {"before it", contentPointOf(view, paragraph, 1), std::nullopt},
      {"right of the line", QPointF(frame.right() - 2, frame.center().y()), std::nullopt},
      {"under the text", QPointF(30, frame.bottom() + 4), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(view.linkAt(c.point), c.expected) << c.name;
}

TEST(AskContentViewTest, ADraftCopiesVerbatimWithItsLineBreaks) {
  const std::string_view draft = "Dear Sam,\n\n**thanks** for\nthe notes.";
  for (const auto kind : {std::optional(TavrinAskDraftKind::draft), std::optional<TavrinAskDraftKind>()}) {
    const auto view = makeContentViewFixture(draft, kind);
    const auto all = view.everything();
    ASSERT_TRUE(all);
    EXPECT_EQ(view.selectedText(*all).toStdString(), draft);
  }
}

TEST(AskContentViewTest, ALongCodeLineScrollsSidewaysInsideItsBox) {
  const std::string line(200, 'x');
  const auto view = makeContentViewFixture("Intro\n\n```\n" + line + "\n```", TavrinAskDraftKind::answer);
  const int code = contentPieceReading(view, QString::fromStdString(line));
  const double limit = view.codeScrollLimit(code);
  EXPECT_GT(limit, 1000);
  EXPECT_EQ(view.codeScrollLimit(contentPieceReading(view, QStringLiteral("Intro"))), 0);
  const QPointF inBox = contentPointOf(view, code, 10);
  EXPECT_EQ(view.codeBoxAt(inBox), code);
  EXPECT_EQ(view.codeBoxAt(QPointF(inBox.x(), 2)), std::nullopt) << "the paragraph above";
  // Scrolled, the same point lies further into the line; a scroll past the end stops there.
  const auto still = view.positionAt(inBox);
  const auto scrolled = view.positionAt(inBox, {{code, 300}});
  const auto pastEnd = view.positionAt(QPointF(view.width() - 13, inBox.y()), {{code, 1e6}});
  ASSERT_TRUE(still && scrolled && pastEnd);
  EXPECT_EQ(still->offset, 10);
  EXPECT_GT(scrolled->offset, still->offset + 20);
  EXPECT_EQ(pastEnd->offset, 200);
}

// What a piece shows and where, for comparing two layouts.
std::vector<std::pair<QString, QRectF>> contentPiecesOf(const AskContentView& view) {
  std::vector<std::pair<QString, QRectF>> shown;
  for (const auto& piece : view.pieces())
    shown.emplace_back(piece.layout ? piece.layout->text() : QString(),
                       piece.layout ? piece.frame : piece.fill);
  return shown;
}

// How each piece is clipped and scrolls sideways, for comparing two layouts' code boxes.
std::vector<std::tuple<QRectF, int, double>> contentClipsOf(const AskContentView& view) {
  std::vector<std::tuple<QRectF, int, double>> clips;
  for (std::size_t i = 0; i < view.pieces().size(); ++i)
    clips.emplace_back(view.pieces()[i].clip, view.pieces()[i].scrollKey,
                       view.codeScrollLimit(static_cast<int>(i)));
  return clips;
}

// A streamed text laid out as it grows ends as the whole text laid out at once, and the
// layouts of its finished lines or blocks are kept, not made again.
TEST(AskContentViewTest, AGrowingTextKeepsTheLayoutsOfItsFinishedLinesAndBlocks) {
  struct Case {
    std::optional<TavrinAskDraftKind> kind;
    std::string text;
  };
  const Case cases[] = {
      {TavrinAskDraftKind::answer, std::string(kContentViewAnswer) + "\n\nA closing paragraph."},
      {TavrinAskDraftKind::draft, "Dear Sam,\r\n\nthanks for\nthe notes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto view = makeContentViewFixture(c.text.substr(0, 12), c.kind);
    const QTextLayout* firstLayout = view.pieces().front().layout.get();
    for (std::size_t length = 13; length <= c.text.size(); ++length) view.update(c.text.substr(0, length));
    const auto whole = makeContentViewFixture(c.text, c.kind);
    EXPECT_EQ(contentPiecesOf(view), contentPiecesOf(whole));
    EXPECT_EQ(view.height(), whole.height());
    EXPECT_EQ(view.pieces().front().layout.get(), firstLayout)
        << "the first line or block was laid out again";
    const auto all = view.everything();
    ASSERT_TRUE(all);
    EXPECT_EQ(view.selectedText(*all), whole.selectedText(*whole.everything()));
    // Another text is laid out afresh.
    view.update("Other");
    EXPECT_EQ(contentPiecesOf(view), contentPiecesOf(makeContentViewFixture("Other", c.kind)));
  }
}

// One paragraph of prose with inline styles and links, `bytes` long, never a blank line.
std::string oneParagraph(std::size_t bytes) {
  const std::string sentence =
      "The **warehouse** report for `Q3` lists the [quarterly figures](https://example.com/q3) and the "
      "notes on *stock levels* across every region. ";
  std::string text;
  while (text.size() < bytes) text += sentence;
  text.resize(bytes);
  return text;
}

// Streams `text` in 512-byte steps, as the answer card does, checked against the text laid out at once.
AskContentView streamedView(const std::string& text, std::optional<TavrinAskDraftKind> kind) {
  auto view = makeContentViewFixture(std::string_view(text).substr(0, 512), kind);
  for (std::size_t end = 1024; end < text.size() + 512; end += 512)
    view.extend(std::string_view(text).substr(0, std::min(end, text.size())));
  const auto whole = makeContentViewFixture(text, kind);
  EXPECT_EQ(contentPiecesOf(view), contentPiecesOf(whole));
  EXPECT_EQ(view.height(), whole.height());
  return view;
}

// The layout work of streaming `text`.
std::size_t streamedLayoutWork(const std::string& text, std::optional<TavrinAskDraftKind> kind) {
  return streamedView(text, kind).layoutWork();
}

// An answer that streams as one long paragraph is laid out again only where its new text can
// change the lines: the work of the whole stream grows with its length, not with its square.
TEST(AskContentViewTest, AStreamedParagraphCostsLayoutWorkLinearInItsLength) {
  for (const auto kind :
       {std::optional(TavrinAskDraftKind::answer), std::optional(TavrinAskDraftKind::draft)}) {
    const std::size_t half = streamedLayoutWork(oneParagraph(12 * 1024), kind);
    const std::size_t whole = streamedLayoutWork(oneParagraph(24 * 1024), kind);
    EXPECT_LT(whole, half * 5 / 2) << "twice the text, " << double(whole) / double(half) << " times the work";
    EXPECT_LT(whole, 20U * 24 * 1024);
  }
  // Its inline Markdown is read, built and compared only past its settled start.
  const std::size_t halfText = streamedView(oneParagraph(16 * 1024), TavrinAskDraftKind::answer).textWork();
  const std::size_t wholeText = streamedView(oneParagraph(32 * 1024), TavrinAskDraftKind::answer).textWork();
  EXPECT_LT(wholeText, halfText * 5 / 2)
      << "twice the text, " << double(wholeText) / double(halfText) << " times the string work";
  EXPECT_LT(wholeText, 20U * 32 * 1024) << wholeText;
  // Emphasis closed far down the paragraph restyles text already shown: that is laid out again.
  std::string late = "Start **" + oneParagraph(4 * 1024);
  streamedLayoutWork(late + "** end.", TavrinAskDraftKind::answer);
}

// `head` then `unit` repeated, cut to `bytes` (each line of a list numbered from 1 when `numbered`).
std::string repeatedAnswer(std::size_t bytes, const std::string& head, const std::string& unit,
                           bool numbered = false) {
  std::string text = head;
  for (int i = 1; text.size() < bytes; ++i) text += (numbered ? std::to_string(i) + ". " : "") + unit;
  text.resize(bytes);
  return text;
}

// What streaming `text` into a view in 512-byte steps cost, as the answer card streams it (each
// step known to extend the last), with the steps the card's later paints give it to finish its
// work: the units the layout engine was handed, the view's reading and comparing of the text and
// the pieces it moved, in all and in the costliest step. The view ends as the whole text laid out
// at once, and a copy of all of it reads the same.
struct StreamWork {
  std::size_t layoutUnits = 0;
  std::size_t textWork = 0;
  std::size_t pieceMoves = 0;
  std::size_t stepLayoutUnits = 0;
  std::size_t stepTextWork = 0;
  std::size_t stepPieceMoves = 0;
  std::size_t stepLayoutsDestroyed = 0;
  std::size_t firstPieceChanges = 0;  // steps after which another layout was drawn first
};

StreamWork streamedWork(const std::string& text, std::optional<TavrinAskDraftKind> kind) {
  StreamWork work;
  const std::size_t before = testing::textLayoutUnits();
  auto view = makeContentViewFixture(std::string_view(text).substr(0, 512), kind);
  const auto step = [&](auto&& update) {
    const std::size_t stepStart = testing::textLayoutUnits();
    const std::size_t textStart = view.textWork();
    const std::size_t movesStart = view.pieceMoves();
    const std::size_t destroyedStart = testing::textLayoutsDestroyed();
    const QTextLayout* first = view.pieces().empty() ? nullptr : view.pieces().front().layout.get();
    update();
    work.firstPieceChanges += (view.pieces().empty() ? nullptr : view.pieces().front().layout.get()) != first;
    work.stepLayoutsDestroyed =
        std::max(work.stepLayoutsDestroyed, testing::textLayoutsDestroyed() - destroyedStart);
    work.stepLayoutUnits = std::max(work.stepLayoutUnits, testing::textLayoutUnits() - stepStart);
    work.stepTextWork = std::max(work.stepTextWork, view.textWork() - textStart);
    work.stepPieceMoves = std::max(work.stepPieceMoves, view.pieceMoves() - movesStart);
  };
  for (std::size_t end = 1024; end < text.size() + 512; end += 512)
    step([&] { view.extend(std::string_view(text).substr(0, std::min(end, text.size()))); });
  while (!view.settled()) step([&] { view.settle(); });
  work.layoutUnits = testing::textLayoutUnits() - before;
  work.textWork = view.textWork();
  work.pieceMoves = view.pieceMoves();
  const auto whole = makeContentViewFixture(text, kind);
  EXPECT_EQ(contentPiecesOf(view), contentPiecesOf(whole));
  EXPECT_TRUE(contentClipsOf(view) == contentClipsOf(whole)) << "the code boxes clip or scroll otherwise";
  EXPECT_EQ(view.height(), whole.height());
  const auto all = view.everything();
  EXPECT_TRUE(all && view.selectedText(*all) == whole.selectedText(*whole.everything()));
  return work;
}

// An answer shape whose open block never closes: `head`, then `unit` repeated (each a line of a
// list numbered from 1 when `numbered`). Its name names its test.
struct StreamedShape {
  const char* name;
  std::optional<TavrinAskDraftKind> kind;
  std::string head;
  std::string unit;
  bool numbered = false;
};

void PrintTo(const StreamedShape& shape, std::ostream* out) { *out << shape.name; }

const std::string kStreamedSentence =
    "The **warehouse** report lists the [figures](https://example.com/q3) and *stock levels* for Q3. ";

const StreamedShape kStreamedShapes[] = {
    {"OneParagraph", TavrinAskDraftKind::answer, "", kStreamedSentence},
    {"AFencedCodeBlock", TavrinAskDraftKind::answer, "```cpp\n",
     "for (const auto& row : report.rows()) total += row.amount();\n"},
    {"ABulletedList", TavrinAskDraftKind::answer, "", "- " + kStreamedSentence + "\n"},
    {"ANumberedList", TavrinAskDraftKind::answer, "", kStreamedSentence + "\n", true},
    {"OneLongLineOfCode", TavrinAskDraftKind::answer, "```text\n", "0123456789abcdef"},
    {"OneLongWord", TavrinAskDraftKind::answer, "", "0123456789abcdef"},
    {"AQuote", TavrinAskDraftKind::answer, "", "> " + kStreamedSentence + "\n"},
    {"AnAnswerShownAsWritten", TavrinAskDraftKind::answer, "![chart](c.png)\n\n", kStreamedSentence},
    {"OneLongLineOfADraft", TavrinAskDraftKind::draft, "", kStreamedSentence},
    {"ChineseWithoutSpaces", TavrinAskDraftKind::answer, "",
     "\u4ed3\u5e93\u62a5\u544a\u5217\u51fa\u4e86\u7b2c\u4e09\u5b63\u5ea6\u7684\u6570\u5b57\u3002"},
    {"AUrl", TavrinAskDraftKind::answer, "https://example.com/", "reports/q3/warehouse-figures/"},
    {"Digits", TavrinAskDraftKind::answer, "", "0123456789"},
    {"TableRules", TavrinAskDraftKind::answer, "", "|---"},
    {"StrongEmphasisLeftOpen", TavrinAskDraftKind::answer, "Start **", kStreamedSentence},
    {"ACodeSpanLeftOpen", TavrinAskDraftKind::answer, "Start `", kStreamedSentence},
    {"ABracketLeftOpen", TavrinAskDraftKind::answer, "Start [", "The **warehouse** report lists *figures*. "},
    {"EmphasisLeftOpen", TavrinAskDraftKind::answer, "Start _", kStreamedSentence},
};

class EveryShapeOfAStreamedAnswer : public ::testing::TestWithParam<StreamedShape> {};

// Every shape of answer whose open block never closes streams with work linear in its length,
// counted by the layout engine itself, by the view's reading and comparing of the text and by the
// pieces it moves: the open list's settled items, the open code block's settled lines and a long
// line's settled pieces are not laid out again and stay where they are, a paragraph is read again
// only past where it settled, which a paragraph without spaces and one that leaves markup open
// early reach too, and a text is compared with the one before only past what the reader knows
// it kept (laid out whole at each step, a 256 KiB list took 25 s, a code block 13.5 s; read whole
// at each step, 512 KiB of digits took 5.4 s; compared whole and with its pieces moved out and
// back at each step, a code block four times as long cost 6 to 9 times as much;
// bench/AskContentViewBench.cpp times every shape). One test per shape, so that each stays short
// on a loaded machine.
TEST_P(EveryShapeOfAStreamedAnswer, CostsWorkLinearInItsLength) {
  const StreamedShape& c = GetParam();
  // 32 KiB is 64 steps: enough for work that grows with the text at each step to outweigh the
  // linear work many times over, and cheap enough under a sanitizer.
  constexpr std::size_t kBytes = 32 * 1024;
  const auto half = streamedWork(repeatedAnswer(kBytes / 2, c.head, c.unit, c.numbered), c.kind);
  const auto whole = streamedWork(repeatedAnswer(kBytes, c.head, c.unit, c.numbered), c.kind);
  EXPECT_LT(whole.layoutUnits, half.layoutUnits * 5 / 2)
      << "twice the text, " << double(whole.layoutUnits) / double(half.layoutUnits) << " times the work";
  EXPECT_LT(whole.layoutUnits, 24U * kBytes) << whole.layoutUnits << " units laid out";
  EXPECT_LT(whole.textWork, half.textWork * 5 / 2)
      << "twice the text, " << double(whole.textWork) / double(half.textWork) << " times the reading";
  EXPECT_LT(whole.textWork, 24U * kBytes) << whole.textWork << " units read";
  EXPECT_LT(whole.pieceMoves, half.pieceMoves * 5 / 2 + 64)
      << "twice the text, " << whole.pieceMoves << " pieces moved after " << half.pieceMoves;
  EXPECT_LT(whole.pieceMoves, kBytes / 128) << whole.pieceMoves << " pieces moved";
}

INSTANTIATE_TEST_SUITE_P(AskContentViewTest, EveryShapeOfAStreamedAnswer,
                         ::testing::ValuesIn(kStreamedShapes),
                         [](const auto& shape) { return std::string(shape.param.name); });

// A streamed answer whose steps are each held to a bound set by the step.
struct LongListCase {
  const char* name;
  std::string unit;
  bool numbered;
  std::size_t bytes;
  const char* passes;  // an item the list holds, where its number column has widened
  std::string head{};  // the text before the list
};

void expectEveryStepBounded(const LongListCase& c) {
  SCOPED_TRACE(c.name);
  const std::string answer = repeatedAnswer(c.bytes, c.head, c.unit, c.numbered);
  if (c.passes) {
    ASSERT_NE(answer.find(c.passes, c.head.size()), std::string::npos) << "the list ends before" << c.passes;
  }
  const auto work = streamedWork(answer, TavrinAskDraftKind::answer);
  EXPECT_LT(work.stepLayoutUnits, 8U * 1024) << "units laid out in one step";
  EXPECT_LT(work.stepTextWork, 8U * 1024) << "units read in one step";
  EXPECT_LT(work.stepPieceMoves, 4U * 1024) << "pieces moved in one step";
  EXPECT_LT(work.stepLayoutsDestroyed, 2U * 1024) << "layouts let go in one step";
  EXPECT_LE(work.firstPieceChanges, 1U) << "the answer switched to its text as written and back";
}

// However long a list grows, one step's work stays within a bound set by the step: a bulleted
// list, and a numbered list past item 10,000 and past item 100,000, where its number column
// widens and every item's text moves (laid out whole then, that step took 450 ms), a
// right-to-left one's laid out again ahead of it; the rows move to the wider column, and the
// layouts they replaced are let go of, a bounded number at a step from then on (all at once, the
// step took 49-53 ms at item 100,000, a right-to-left one's 105-131 ms). Each list's rows move:
// a second list that widens while the first still moves its rows leaves the first none at the old
// column (with one move for the view, the second's replaced the first's, and most of the first
// list's rows stayed a digit's width to the left).
TEST(AskContentViewTest, EveryStepOfALongListCostsBoundedWork) {
  // A first list that widens at item 10,000 and ends soon after: about 1,000 of its rows move at
  // each step, ten steps in all, so it still moves them when the list after it widens at item 100,
  // a few steps later.
  std::string firstList;
  for (int i = 1; i <= 10010; ++i) firstList += std::to_string(i) + ". x\n";
  firstList += "Between the lists.\n\n";
  // Short items pass item 10,000 at about 126 KiB, one-letter ones item 100,000 at about 870 KiB
  // (a right-to-left letter's about 970 KiB).
  const LongListCase cases[] = {
      {"bullets", "- Check the warehouse totals.\n", false, 64 * 1024, nullptr},
      {"numbers past 10,000", "Check.\n", true, 128 * 1024, "\n10001. "},
      {"right-to-left numbers past 10,000", "\u05d3\u05d5\u05d7\n", true, 128 * 1024, "\n10001. "},
      {"numbers past 100,000", "x\n", true, 880 * 1024, "\n100001. "},
      {"right-to-left numbers past 100,000", "\u05d3\n", true, 980 * 1024, "\n100001. "},
      {"a second list widening while the first moves", "Check the totals.\n", true,
       firstList.size() + 3 * 1024, "\n101. ", firstList},
  };
  for (const auto& c : cases) expectEveryStepBounded(c);
}

// A table, an image or an HTML-looking line after 10,000 items turns the answer to its text as
// written, laid out a bounded stretch at a step and shown once whole, and pieces that each end in
// an unfinished line "<b>" never switch it (laid out whole at the switch, and again at each switch
// back, those steps took 242 ms at 158 KB).
TEST(AskContentViewTest, AnAnswerThatTurnsToItsTextAsWrittenLateCostsBoundedWork) {
  std::string items;
  for (int i = 0; i < 10000; ++i) items += "- x\n";
  // Every 512-byte piece ends in "<b>", which the next piece makes a paragraph's text.
  std::string bold = items + "\nSome words ";
  bold.resize(bold.size() + (512 + 507 - bold.size() % 512) % 512, 'w');
  bold += "\n\n<b>";
  std::string boldUnit = "bold</b> words ";
  boldUnit.resize(507, 'w');
  boldUnit += "\n\n<b>";
  const std::string bullet = "- Check the warehouse totals.\n";
  const LongListCase cases[] = {
      {"a table after 10,000 items", bullet, false, items.size() + 3 * 1024, nullptr,
       items + "\n| Region | Total |\n|---|---|\n| North | 1,204 |\n\n"},
      {"an image after 10,000 items", bullet, false, items.size() + 3 * 1024, nullptr,
       items + "\n![chart](c.png)\n\n"},
      {"an HTML line after 10,000 items", bullet, false, items.size() + 3 * 1024, nullptr,
       items + "\n<div>\n\n"},
      {"pieces ending in <b> after 10,000 items", boldUnit, false, bold.size() + 4 * 512, nullptr, bold},
  };
  for (const auto& c : cases) expectEveryStepBounded(c);
}

// `view` drawn on a transparent image, all of it selected or nothing.
QImage drawnContent(const AskContentView& view, bool selected) {
  QImage image(static_cast<int>(view.width()), static_cast<int>(view.height()) + 1,
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  AskContentInteraction interaction;
  if (selected) interaction.selection = view.everything();
  view.paint(painter, QPointF(0, 0), interaction);
  return image;
}

// A numbered list streamed past item 100, whose marker column widens there, moves the texts
// laid out before to the wider column (laying out again only those whose lines break
// otherwise there, right-to-left ones among them) and draws exactly as the whole list drawn
// at once, selected or not.
TEST(AskContentViewTest, AStreamedListWhoseNumbersWidenDrawsAsTheWholeList) {
  const std::string items[] = {
      "Check the totals.",
      "The warehouse report lists the figures and the stock levels for the third quarter, region by "
      "region, with the notes.",
      "\u05d3\u05d5\u05d7 \u05d4\u05de\u05d7\u05e1\u05df \u05dc\u05e8\u05d1\u05e2\u05d5\u05df",
      "A **bold** word and a [link](https://example.com) in the middle of a line that is long enough "
      "to wrap.",
  };
  std::string text;
  for (std::size_t i = 1; i <= 130; ++i) text += std::to_string(i) + ". " + items[i % 4] + "\n";
  // The first item's text as laid out once the column has widened for item 10.
  const std::size_t sixty = text.find("\n60. ");
  auto view = makeContentViewFixture(std::string_view(text).substr(0, 64), TavrinAskDraftKind::answer);
  const QTextLayout* firstText = nullptr;
  for (std::size_t end = 128; end < text.size() + 64; end += 64) {
    view.update(std::string_view(text).substr(0, std::min(end, text.size())));
    if (!firstText && end > sixty) firstText = view.pieces()[1].layout.get();
  }
  const auto whole = makeContentViewFixture(text, TavrinAskDraftKind::answer);
  EXPECT_EQ(contentPiecesOf(view), contentPiecesOf(whole));
  EXPECT_EQ(view.pieces()[1].layout.get(), firstText) << "the first item's text was laid out again";
  for (const bool selected : {false, true})
    EXPECT_TRUE(drawnContent(view, selected) == drawnContent(whole, selected)) << "selected: " << selected;
}

// A long list's pieces stay where they are in memory as it grows, past a power of two of them
// and past item 1,000, where its marker column widens: moving all of them at once took longer
// than a frame in a long list.
TEST(AskContentViewTest, ALongListsPiecesStayInPlaceAsItGrows) {
  const std::string text = repeatedAnswer(24 * 1024, "", "Check the totals.\n", true);
  auto view = makeContentViewFixture(std::string_view(text).substr(0, 512), TavrinAskDraftKind::answer);
  const AskContentView::Piece* firstMarker = &view.pieces()[0];
  const AskContentView::Piece* firstText = &view.pieces()[1];
  for (std::size_t end = 1024; end < text.size() + 512; end += 512)
    view.update(std::string_view(text).substr(0, std::min(end, text.size())));
  ASSERT_GT(view.pieces().size(), 2000U);
  EXPECT_EQ(view.pieces()[0].layout->text(), QStringLiteral("1."));
  EXPECT_EQ(&view.pieces()[0], firstMarker);
  EXPECT_EQ(&view.pieces()[1], firstText);
  EXPECT_EQ(contentPiecesOf(view), contentPiecesOf(makeContentViewFixture(text, TavrinAskDraftKind::answer)));
}

// Only a word too long for a line breaks inside; the ordinary words around it break between
// words, in a paragraph of any length.
TEST(AskContentViewTest, OnlyAWordTooLongForALineBreaksInside) {
  const std::string words = "Check the warehouse totals against the quarterly figures once more. ";
  std::string text;
  for (int i = 0; i < 30; ++i) text += words;
  const std::string runOfX(400, 'x');
  text += runOfX + " " + text;
  const auto view = makeContentViewFixture(text, TavrinAskDraftKind::answer);
  const QString shown = QString::fromStdString(text);
  const int runStart = static_cast<int>(shown.indexOf(QString::fromStdString(runOfX)));
  int offset = 0;
  int runLines = 0;
  for (const auto& piece : view.pieces()) {
    const QTextLayout& layout = *piece.layout;
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine line = layout.lineAt(i);
      const int end = offset + line.textStart() + line.textLength();
      const bool inRun = end > runStart && end < runStart + static_cast<int>(runOfX.size());
      runLines += inRun;
      if (end < shown.size() && !inRun) {
        EXPECT_TRUE(shown[end - 1].isSpace())
            << "a line ends inside a word: " << shown.mid(end - 12, 24).toStdString();
      }
    }
    offset += static_cast<int>(layout.text().size());
  }
  EXPECT_GE(runLines, 4) << "the long word itself wraps";
}

// A long word without breaks still breaks inside, with layout work linear in its length (laid
// out whole at word boundaries, 200 KB took over a second, 3 MiB minutes). Each run of lines is
// found on a stretch of the text and then laid out alone: no layout holds more than a few
// lines' worth of it (bench/AskContentViewBench.cpp times it).
TEST(AskContentViewTest, ALongWordWithoutBreaksCostsLayoutWorkLinearInItsLength) {
  testing::qtTestApplication();
  const auto layOut = [](std::size_t length) {
    const auto view = makeContentViewFixture(std::string(length, 'w'), TavrinAskDraftKind::draft);
    int lines = 0;
    for (const auto& piece : view.pieces()) {
      EXPECT_LE(piece.layout->text().size(), 4096);
      for (int i = 0; i < piece.layout->lineCount(); ++i, ++lines)
        EXPECT_LE(piece.layout->lineAt(i).naturalTextWidth(), view.width());
    }
    EXPECT_GT(lines, static_cast<int>(length / 1024));
    return view.layoutWork();
  };
  const std::size_t half = layOut(96 * 1024);
  const std::size_t whole = layOut(192 * 1024);
  EXPECT_LT(whole, half * 5 / 2) << "twice the word, " << double(whole) / double(half) << " times the work";
  EXPECT_LT(whole, 4U * 192 * 1024) << whole;
}

}  // namespace
}  // namespace tavrin::ui::ask
