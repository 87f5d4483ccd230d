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
// How a wrapped text breaks its lines: at word boundaries, or anywhere when it holds a run
// longer than kLongestWordWrapRun without a break (laying out such a run by words costs time
// quadratic in its length).
inline constexpr int kLongestWordWrapRun = 160;
QTextOption::WrapMode askTextWrapMode(const QString& text);
// One marker per item: "•", or the item's number and "." (numbers stop at the largest int64).
std::vector<QString> listMarkers(const ::tavrin::ask::AskContentBlock& block);

}  // namespace tavrin::ui::ask
