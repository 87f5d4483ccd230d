#pragma once
// The rules behind the Ask answer card's views, apart from any view toolkit: the font scale
// shared with the design system's buttons, the user-context card's segments, when a
// collapsed segment can be expanded (measured heights, or an estimate of its line count),
// its help and accessibility texts, and how an Ask text is laid out (verbatim, or answer
// blocks with their list markers). Sizes are logical pixels. Main thread (text layout).

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ask/AskContentBlock.h"
#include "backend/TavrinAskDraft.h"

namespace tavrin::ui::ask {

// The 19-step font scale (tokens 0 to 18).
struct AppFontStyle {
  int pixelSize = 13;
  QFont::Weight weight = QFont::Normal;
  bool monospaced = false;
  bool operator==(const AppFontStyle&) const = default;
};
AppFontStyle appFontStyle(int token);
QFont appFont(int token);
// Headings of an answer: levels 1 and 2 take token 3, deeper ones token 6.
int headingFontToken(std::int64_t level);

enum class AskAnswerExpandableTextStyle { selectedText, prompt };

struct AskAnswerTextSegment {
  QString text;
  AskAnswerExpandableTextStyle style = AskAnswerExpandableTextStyle::prompt;
  int collapsedLineLimit = 0;
  QString accessibilityTitle;
  bool operator==(const AskAnswerTextSegment&) const = default;
};
// The card's segments, in order: the selection (2 lines), then the instruction (5 lines);
// each only when its text is not empty.
std::vector<AskAnswerTextSegment> askAnswerUserContextSegments(const QString& promptText,
                                                               const std::optional<QString>& selectedText);

// Line breaks as line separators, so a text layout keeps every one.
QString withLineSeparators(QString text);
// Lays out every line of `layout` (leading included), wrapped at `width` or unwrapped
// without one; returns the laid-out height.
double layOutTextLines(QTextLayout& layout, std::optional<double> width);

// Lines of the text in the default font at the style's width (407 or 418 px); 0 when empty.
int estimatedLineCount(const QString& text, AskAnswerExpandableTextStyle style);
// Whether the collapsed segment hides something: the measured heights differ by more than
// 1 px, or the estimate has more lines than the limit.
bool isExpandable(double collapsedTextHeight, double fullTextHeight, int collapsedLineLimit,
                  int estimatedLines);
// The tooltip: "Expand selected text" / "Collapse ask instruction"; empty when not expandable.
QString segmentHelpText(const AskAnswerTextSegment& segment, bool expandable, bool expanded);

// An Ask text is shown as written (line by line) unless it is an answer, shown as its blocks.
bool showsAskTextVerbatim(std::optional<backend::TavrinAskDraftKind> kind);
// A wrapped text (line breaks as line separators) is laid out in runs of at most
// kWrappedRunLines lines, each a layout of its own: lines break at word boundaries, and only a
// word too long for a line breaks inside. A run is found on a bounded stretch of the text, so a
// text of any length (a word without breaks included) costs time linear in it, and a text that
// grows at its end is laid out again only from its last runs.
inline constexpr int kWrappedRunLines = 12;
struct WrappedLineRun {
  std::unique_ptr<QTextLayout> layout;  // the run's text, every line laid out from y = 0
  int end = 0;                          // UTF-16 offset in the whole text where the next run starts
  // The run's lines stay as they are while the whole text keeps its first `settledThrough`
  // units (the lines after the run decide where it ends); past the text's end when they may not.
  int settledThrough = 0;
  double height = 0;
  std::size_t work = 0;  // UTF-16 units handed to text layouts to find and lay out the run
  bool endsRow = true;   // false: the run is a piece of a line that goes on beside it
};
WrappedLineRun layOutWrappedRun(const QString& text, const QVector<QTextLayout::FormatRange>& formats,
                                const QFont& font, double width, int start);
// An unwrapped text (code, a list marker) is laid out in runs too: whole lines together, at
// most kWrappedRunLines of them and kUnwrappedRunUnits units, and a longer line in pieces of
// that many units side by side. A run that begins inside a line (`midLine`) ends with it. So a
// line of any length costs time linear in it, and a text that grows at its end is laid out
// again only from its last run. A run's text leaves out the line break it ends at.
inline constexpr int kUnwrappedRunUnits = 4096;
WrappedLineRun layOutUnwrappedRun(const QString& text, const QVector<QTextLayout::FormatRange>& formats,
                                  const QFont& font, int start, bool midLine);
// The format ranges of `formats` (ordered, not overlapping) within [start, end), from `start`.
QVector<QTextLayout::FormatRange> formatsWithin(const QVector<QTextLayout::FormatRange>& formats, int start,
                                                int end);
// One marker per item: "•", or the item's number and "." (numbers stop at the largest int64).
std::vector<QString> listMarkers(const ::tavrin::ask::AskContentBlock& block);
// The items of a list (0 for another block).
std::size_t listItemCount(const ::tavrin::ask::AskContentBlock& block);
// The marker of item `index` alone.
QString listMarker(const ::tavrin::ask::AskContentBlock& block, std::size_t index);

}  // namespace tavrin::ui::ask
