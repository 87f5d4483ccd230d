#include "ui/ask/AskAnswerRules.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextLayout>
#include <cmath>
#include <limits>

namespace tavrin::ui::ask {

AppFontStyle appFontStyle(int token) {
  static constexpr AppFontStyle kTokens[] = {
      {24, QFont::Medium, false},   {20, QFont::Medium, false}, {15, QFont::DemiBold, false},
      {15, QFont::DemiBold, false}, {13, QFont::Normal, false}, {13, QFont::Medium, false},
      {13, QFont::DemiBold, false}, {12, QFont::Normal, false}, {12, QFont::Medium, false},
      {11, QFont::Normal, false},   {11, QFont::Medium, false}, {11, QFont::DemiBold, false},
      {12, QFont::Medium, false},   {12, QFont::Medium, false}, {11, QFont::Medium, false},
      {13, QFont::Normal, true},    {11, QFont::Medium, true},  {10, QFont::Medium, false},
      {10, QFont::DemiBold, false},
  };
  const int last = static_cast<int>(std::size(kTokens)) - 1;
  return kTokens[std::clamp(token, 0, last)];
}

QFont appFont(int token) {
  const auto style = appFontStyle(token);
  QFont font = QGuiApplication::font();
  if (style.monospaced) {
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
  }
  font.setPixelSize(style.pixelSize);
  font.setWeight(style.weight);
  return font;
}

int headingFontToken(std::int64_t level) { return level <= 2 ? 3 : 6; }

std::vector<AskAnswerTextSegment> askAnswerUserContextSegments(const QString& promptText,
                                                               const std::optional<QString>& selectedText) {
  std::vector<AskAnswerTextSegment> segments;
  if (selectedText && !selectedText->isEmpty())
    segments.push_back(
        {*selectedText, AskAnswerExpandableTextStyle::selectedText, 2, QStringLiteral("Selected text")});
  if (!promptText.isEmpty())
    segments.push_back(
        {promptText, AskAnswerExpandableTextStyle::prompt, 5, QStringLiteral("Ask instruction")});
  return segments;
}

QString withLineSeparators(QString text) {
  text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  text.replace(QLatin1Char('\r'), QChar::LineSeparator);
  return text;
}

double layOutTextLines(QTextLayout& layout, std::optional<double> width) {
  double height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // Unwrapped text takes one line per line break, however long.
    line.setLineWidth(width.value_or(1e6));
    line.setLeadingIncluded(true);
    line.setPosition({0, height});
    height += line.height();
  }
  layout.endLayout();
  return height;
}

int estimatedLineCount(const QString& text, AskAnswerExpandableTextStyle style) {
  if (text.isEmpty()) return 0;
  const double width = style == AskAnswerExpandableTextStyle::selectedText ? 407 : 418;
  const QFont font = QGuiApplication::font();
  const QFontMetricsF metrics(font);
  // The layout breaks lines only at line separators.
  const QString lines = withLineSeparators(text);
  double height = 0;
  for (int start = 0; start < lines.size();) {
    const auto run = layOutWrappedRun(lines, {}, font, width, start);
    height += run.height;
    start = run.end;
  }
  const double lineHeight = std::max(1.0, std::ceil(metrics.height()));
  return std::max(1, static_cast<int>(std::ceil(height / lineHeight)));
}

bool isExpandable(double collapsedTextHeight, double fullTextHeight, int collapsedLineLimit,
                  int estimatedLines) {
  const bool measuredCut =
      collapsedTextHeight > 0 && fullTextHeight > 0 && collapsedTextHeight + 1 < fullTextHeight;
  return measuredCut || collapsedLineLimit < estimatedLines;
}

QString segmentHelpText(const AskAnswerTextSegment& segment, bool expandable, bool expanded) {
  if (!expandable) return {};
  return (expanded ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) +
         segment.accessibilityTitle.toLower();
}

bool showsAskTextVerbatim(std::optional<backend::TavrinAskDraftKind> kind) {
  return kind != backend::TavrinAskDraftKind::answer;
}

QVector<QTextLayout::FormatRange> formatsWithin(const QVector<QTextLayout::FormatRange>& formats, int start,
                                                int end) {
  QVector<QTextLayout::FormatRange> within;
  auto range = std::partition_point(formats.begin(), formats.end(),
                                    [start](const auto& r) { return r.start + r.length <= start; });
  for (; range != formats.end() && range->start < end; ++range) {
    const int from = std::max(range->start, start);
    const int to = std::min(range->start + range->length, end);
    if (from < to) within.push_back({from - start, to - from, range->format});
  }
  return within;
}

namespace {

// Past this stretch of text, a word no longer needs its whole length to break.
constexpr int kLargestWordWrapWindow = 65536;

// The stretch of text a run is first looked for in: a little more than its lines and the
// next one take at the font's average character width (doubled while it is not enough).
int firstRunWindow(const QFont& font, double width) {
  const double perLine = width / std::max(QFontMetricsF(font).averageCharWidth(), 1.0);
  return static_cast<int>(std::ceil(perLine * (kWrappedRunLines + 1) * 1.25)) + 16;
}

std::unique_ptr<QTextLayout> wrappedLayout(const QString& text,
                                           const QVector<QTextLayout::FormatRange>& formats,
                                           const QFont& font, int start, int end,
                                           QTextOption::WrapMode mode) {
  auto layout = std::make_unique<QTextLayout>(text.mid(start, end - start), font);
  QTextOption option;
  option.setWrapMode(mode);
  layout->setTextOption(option);
  layout->setFormats(formatsWithin(formats, start, end));
  return layout;
}

// Lays out at most `limit` lines (all without one); returns their height.
double layOutLines(QTextLayout& layout, double width, std::optional<int> limit) {
  double height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setLeadingIncluded(true);
    line.setPosition({0, height});
    height += line.height();
    if (limit && layout.lineCount() >= *limit) break;
  }
  layout.endLayout();
  return height;
}

// The end of the stretch [start, end) of `text` or, when the stretch holds more line breaks than
// a run has lines, just past the character after the first of those: the run's lines and the next
// one end by then, and text after it cannot change them (a stretch of short lines is not handed to
// the layout whole).
int afterRunLineBreaks(const QString& text, int start, int end) {
  for (int i = start, breaks = 0; i < end; ++i)
    if (text[i] == QChar::LineSeparator && ++breaks > kWrappedRunLines) return std::min(end, i + 2);
  return end;
}

}  // namespace

WrappedLineRun layOutWrappedRun(const QString& text, const QVector<QTextLayout::FormatRange>& formats,
                                const QFont& font, double width, int start) {
  const int length = static_cast<int>(text.size());
  WrappedLineRun run;
  for (int window = firstRunWindow(font, width);; window *= 2) {
    const int windowEnd = afterRunLineBreaks(text, start, length - start <= window ? length : start + window);
    // Looking for a word boundary costs time quadratic in a long word's length: in a stretch
    // this large, a line breaks at any character.
    const auto mode = window > kLargestWordWrapWindow ? QTextOption::WrapAnywhere
                                                      : QTextOption::WrapAtWordBoundaryOrAnywhere;
    auto probe = wrappedLayout(text, formats, font, start, windowEnd, mode);
    run.work += static_cast<std::size_t>(windowEnd - start);
    const double height = layOutLines(*probe, width, kWrappedRunLines + 1);
    if (probe->lineCount() <= kWrappedRunLines && windowEnd == length) {
      run.layout = std::move(probe);
      run.end = length;
      run.settledThrough = length + 1;
      run.height = height;
      return run;
    }
    if (probe->lineCount() > kWrappedRunLines) {
      // The next line's first word decided where the run's last line ends; it is whole when
      // that line ends before the stretch does.
      const QTextLine next = probe->lineAt(kWrappedRunLines);
      const int nextEnd = start + next.textStart() + next.textLength();
      if (windowEnd == length || nextEnd < windowEnd) {
        run.end = start + next.textStart();
        run.settledThrough = nextEnd < length ? nextEnd + 1 : length + 1;
        run.layout = wrappedLayout(text, formats, font, start, run.end, mode);
        run.work += static_cast<std::size_t>(run.end - start);
        run.height = layOutLines(*run.layout, width, std::nullopt);
        return run;
      }
    }
  }
}

WrappedLineRun layOutUnwrappedRun(const QString& text, const QVector<QTextLayout::FormatRange>& formats,
                                  const QFont& font, int start, bool midLine) {
  const int length = static_cast<int>(text.size());
  const int limit = start + kUnwrappedRunUnits;  // the run's units lie before this
  WrappedLineRun run;
  int end = length;
  int lines = 0;
  int lastBreak = -1;
  for (int from = start;;) {
    const int bound = std::min(length, limit);
    const auto found = QStringView(text).mid(from, bound - from).indexOf(QChar::LineSeparator);
    run.work += static_cast<std::size_t>(found < 0 ? bound - from : found + 1);
    if (found >= 0) {
      lastBreak = from + static_cast<int>(found);
      from = lastBreak + 1;
      if (++lines < kWrappedRunLines && !midLine) continue;
      end = lastBreak;
      run.end = lastBreak + 1;
      run.settledThrough = lastBreak + 1;
    } else if (length < limit) {
      // The text ends first: the last run, laid out again when the text grows.
      run.end = length;
      run.settledThrough = length + 1;
    } else if (lastBreak >= 0) {
      // The next line does not fit in this run.
      end = lastBreak;
      run.end = lastBreak + 1;
      run.settledThrough = limit;
    } else {
      // One line longer than a run: a piece of it, never half a surrogate pair.
      end = text[limit - 1].isHighSurrogate() ? limit - 1 : limit;
      run.end = end;
      run.settledThrough = limit;
      run.endsRow = false;
    }
    break;
  }
  run.layout = std::make_unique<QTextLayout>(text.mid(start, end - start), font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  run.layout->setTextOption(option);
  run.layout->setFormats(formatsWithin(formats, start, end));
  run.work += static_cast<std::size_t>(end - start);
  run.height = layOutTextLines(*run.layout, std::nullopt);
  return run;
}

QString listMarker(const ::tavrin::ask::AskContentBlock& block, std::size_t index) {
  const auto* ordered = std::get_if<::tavrin::ask::AskContentBlock::OrderedList>(&block.value);
  if (!ordered) return QStringLiteral("\u2022");
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  const std::int64_t number =
      ordered->start >= 0 && static_cast<std::uint64_t>(kLargest - ordered->start) < index
          ? kLargest
          : ordered->start + static_cast<std::int64_t>(index);
  return QString::number(number) + QStringLiteral(".");
}

std::size_t listItemCount(const ::tavrin::ask::AskContentBlock& block) {
  if (const auto* unordered = std::get_if<::tavrin::ask::AskContentBlock::UnorderedList>(&block.value))
    return unordered->items.size();
  if (const auto* ordered = std::get_if<::tavrin::ask::AskContentBlock::OrderedList>(&block.value))
    return ordered->items.size();
  return 0;
}

std::vector<QString> listMarkers(const ::tavrin::ask::AskContentBlock& block) {
  std::vector<QString> markers;
  for (std::size_t i = 0; i < listItemCount(block); ++i) markers.push_back(listMarker(block, i));
  return markers;
}

}  // namespace tavrin::ui::ask
