#include "ui/ask/AskAnswerRules.h"

#include <gtest/gtest.h>

#include "ui/testing/QtTestApplication.h"

namespace tavrin::ui::ask {
namespace {

using Style = AskAnswerExpandableTextStyle;
using ::tavrin::ask::AskContentBlock;

TEST(AskAnswerRulesTest, FontScale) {
  struct Case {
    int token;
    AppFontStyle style;
  };
  const Case cases[] = {
      {0, {24, QFont::Medium, false}},    {3, {15, QFont::DemiBold, false}},
      {4, {13, QFont::Normal, false}},    {6, {13, QFont::DemiBold, false}},
      {13, {12, QFont::Medium, false}},   {14, {11, QFont::Medium, false}},
      {15, {13, QFont::Normal, true}},    {16, {11, QFont::Medium, true}},
      {18, {10, QFont::DemiBold, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(appFontStyle(c.token), c.style) << c.token;
  EXPECT_EQ(headingFontToken(1), 3);
  EXPECT_EQ(headingFontToken(2), 3);
  EXPECT_EQ(headingFontToken(3), 6);
  testing::qtTestApplication();
  EXPECT_EQ(appFont(0).pixelSize(), 24);
}

TEST(AskAnswerRulesTest, UserContextSegments) {
  struct Case {
    QString prompt;
    std::optional<QString> selection;
    std::vector<Style> styles;
  };
  const Case cases[] = {
      {QStringLiteral("shorter"), std::nullopt, {Style::prompt}},
      {QStringLiteral("shorter"), QString(), {Style::prompt}},
      {QString(), QStringLiteral("picked"), {Style::selectedText}},
      {QStringLiteral("shorter"), QStringLiteral("picked"), {Style::selectedText, Style::prompt}},
      {QString(), std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const auto segments = askAnswerUserContextSegments(c.prompt, c.selection);
    ASSERT_EQ(segments.size(), c.styles.size());
    for (std::size_t i = 0; i < segments.size(); ++i) EXPECT_EQ(segments[i].style, c.styles[i]);
  }
  const auto both = askAnswerUserContextSegments(QStringLiteral("p"), QStringLiteral("s"));
  EXPECT_EQ(both[0].collapsedLineLimit, 2);
  EXPECT_EQ(both[0].accessibilityTitle, QStringLiteral("Selected text"));
  EXPECT_EQ(both[1].collapsedLineLimit, 5);
  EXPECT_EQ(segmentHelpText(both[0], true, false), QStringLiteral("Expand selected text"));
  EXPECT_EQ(segmentHelpText(both[1], true, true), QStringLiteral("Collapse ask instruction"));
  EXPECT_EQ(segmentHelpText(both[1], false, true), QString());
}

TEST(AskAnswerRulesTest, ExpandabilityFromMeasuresOrTheLineEstimate) {
  testing::qtTestApplication();
  EXPECT_EQ(estimatedLineCount(QString(), Style::prompt), 0);
  EXPECT_EQ(estimatedLineCount(QStringLiteral("short"), Style::prompt), 1);
  EXPECT_EQ(estimatedLineCount(QStringLiteral("one\ntwo"), Style::selectedText), 2);
  const QString longText = QString(QStringLiteral("word ")).repeated(400);
  EXPECT_GT(estimatedLineCount(longText, Style::selectedText), 5);
  EXPECT_GE(estimatedLineCount(longText, Style::selectedText), estimatedLineCount(longText, Style::prompt));

  struct Case {
    double collapsed, full;
    int limit, estimate;
    bool expandable;
  };
  const Case cases[] = {
      {0, 0, 2, 2, false},     // not measured, the estimate fits
      {0, 0, 2, 3, true},      // not measured, the estimate does not fit
      {40, 41, 2, 2, false},   // a difference of 1 px is not a cut
      {40, 41.5, 2, 2, true},  // more than 1 px is
      {40, 41, 2, 3, true},    // the estimate still can
      {0, 80, 5, 1, false},    // one height alone is no measure
  };
  for (const auto& c : cases)
    EXPECT_EQ(isExpandable(c.collapsed, c.full, c.limit, c.estimate), c.expandable)
        << c.collapsed << " " << c.full << " " << c.limit << " " << c.estimate;
}

TEST(AskAnswerRulesTest, ContentLayoutAndListMarkers) {
  EXPECT_TRUE(showsAskTextVerbatim(backend::TavrinAskDraftKind::draft));
  EXPECT_TRUE(showsAskTextVerbatim(std::nullopt));
  EXPECT_FALSE(showsAskTextVerbatim(backend::TavrinAskDraftKind::answer));
  const auto answer = AskContentBlock::parse("Intro\n\n9. a\n10. b\n11. c");
  ASSERT_EQ(answer.size(), 2U);
  EXPECT_EQ(listMarkers(answer[1]), (std::vector<QString>{"9.", "10.", "11."}));
  EXPECT_TRUE(listMarkers(answer[0]).empty());

  AskContentBlock bullets{AskContentBlock::UnorderedList{{"a", "b"}}};
  EXPECT_EQ(listMarkers(bullets), (std::vector<QString>{QStringLiteral("\u2022"), QStringLiteral("\u2022")}));
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  AskContentBlock saturated{AskContentBlock::OrderedList{kMax - 1, {"a", "b", "c"}}};
  const QString last = QString::number(kMax) + QStringLiteral(".");
  EXPECT_EQ(listMarkers(saturated), (std::vector<QString>{QString::number(kMax - 1) + ".", last, last}));
}

}  // namespace
}  // namespace tavrin::ui::ask
