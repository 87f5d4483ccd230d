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
  QTextLayout layout(withLineSeparators(text), font);
  QTextOption option;
  option.setWrapMode(askTextWrapMode(text));
  layout.setTextOption(option);
  const double height = layOutTextLines(layout, width);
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

QTextOption::WrapMode askTextWrapMode(const QString& text) {
  int run = 0;
  for (const QChar c : text) {
    run = c.isSpace() ? 0 : run + 1;
    if (run > kLongestWordWrapRun) return QTextOption::WrapAnywhere;
  }
  return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

std::vector<QString> listMarkers(const ::tavrin::ask::AskContentBlock& block) {
  std::vector<QString> markers;
  if (const auto* unordered = std::get_if<::tavrin::ask::AskContentBlock::UnorderedList>(&block.value)) {
    markers.assign(unordered->items.size(), QStringLiteral("\u2022"));
  } else if (const auto* ordered = std::get_if<::tavrin::ask::AskContentBlock::OrderedList>(&block.value)) {
    std::int64_t number = ordered->start;
    for (std::size_t i = 0; i < ordered->items.size(); ++i) {
      markers.push_back(QString::number(number) + QStringLiteral("."));
      if (number < std::numeric_limits<std::int64_t>::max()) ++number;
    }
  }
  return markers;
}

}  // namespace tavrin::ui::ask
