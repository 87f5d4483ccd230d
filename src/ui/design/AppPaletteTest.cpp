#include "ui/design/AppPalette.h"

#include <gtest/gtest.h>

#include <array>

namespace tavrin::ui::design {
namespace {

struct Rgba {
  double r, g, b, a;
};
constexpr Rgba grey(double level, double alpha = 1) { return {level, level, level, alpha}; }
constexpr Rgba grey255(int level) { return grey(level / 255.0); }
constexpr Rgba black(double alpha) { return grey(0, alpha); }
constexpr Rgba white(double alpha) { return grey(1, alpha); }

struct Case {
  const char* name;
  const AppColor& (*color)();
  Rgba light;
  Rgba dark;
};

// Every colour by every name the views use, with the values they were given.
const std::array kCases = {
    Case{"label", AppPalette::label, black(0.85), white(0.85)},
    Case{"textPrimary", AppPalette::textPrimary, black(0.85), white(0.85)},
    Case{"secondaryLabel", AppPalette::secondaryLabel, black(0.5), white(0.55)},
    Case{"textSecondary", AppPalette::textSecondary, black(0.5), white(0.55)},
    Case{"primaryText", AppPalette::primaryText, grey255(33), white(0.9)},
    Case{"secondaryText", AppPalette::secondaryText, grey255(128), white(0.54)},
    Case{"textMuted", AppPalette::textMuted, grey255(128), white(0.54)},
    Case{"bodyText", AppPalette::bodyText, grey255(92), white(0.78)},
    Case{"emphasisText", AppPalette::emphasisText, grey255(51), white(0.88)},
    Case{"quoteText", AppPalette::quoteText, grey255(119), white(0.62)},
    Case{"errorText", AppPalette::errorText, {1, 0.42, 0.42, 1}, {1, 0.42, 0.42, 1}},
    Case{"failureText", AppPalette::failureText, {0.66, 0.12705, 0.099, 1}, {1, 0.544, 0.52, 1}},
    Case{"accent", AppPalette::accent, {0.03, 0.8222, 1, 1}, {0.03, 0.8222, 1, 1}},
    Case{"red", AppPalette::red, {1, 0.2685, 0.23, 1}, {1, 0.2685, 0.23, 1}},
    Case{"error", AppPalette::error, {1, 0.2685, 0.23, 1}, {1, 0.2685, 0.23, 1}},
    Case{"danger", AppPalette::danger, {1, 0.2685, 0.23, 1}, {1, 0.2685, 0.23, 1}},
    Case{"warning", AppPalette::warning, {1, 0.8198, 0.1, 1}, {1, 0.8198, 0.1, 1}},
    Case{"success", AppPalette::success, {0.2028, 0.78, 0.3471, 1}, {0.2028, 0.78, 0.3471, 1}},
    Case{"contrast", AppPalette::contrast, black(1), white(1)},
    Case{"inverseContrast", AppPalette::inverseContrast, white(1), black(1)},
    Case{"contrastForeground", AppPalette::contrastForeground, white(1), black(1)},
    Case{"cardBackground", AppPalette::cardBackground, grey(0.99), grey(0.10)},
    Case{"keyCapFace", AppPalette::keyCapFace, grey(0.99), grey(0.10)},
    Case{"sheetBackground", AppPalette::sheetBackground, grey(0.93), grey(0.10)},
    Case{"rowFill", AppPalette::rowFill, grey(0.97), grey(0.14)},
    Case{"fieldFill", AppPalette::fieldFill, black(0.04), black(0.20)},
    Case{"hairline", AppPalette::hairline, black(0.12), white(0.20)},
    Case{"sheetBorder", AppPalette::sheetBorder, black(0.12), white(0.20)},
    Case{"divider", AppPalette::divider, black(0.14), white(0.18)},
    Case{"quoteRule", AppPalette::quoteRule, black(0.14), white(0.18)},
    Case{"quoteBackground", AppPalette::quoteBackground, grey(0.99), grey(0.18)},
    Case{"answerCodeBackground", AppPalette::answerCodeBackground, grey(0.99), grey(0.18)},
    Case{"activityInsetBackground", AppPalette::activityInsetBackground, grey(0.94), grey(0.14)},
    Case{"iconTileFill", AppPalette::iconTileFill, black(0.05), white(0.10)},
    Case{"iconTileBackground", AppPalette::iconTileBackground, black(0.05), white(0.10)},
    Case{"keyCapBorder", AppPalette::keyCapBorder, black(0.05), white(0.08)},
    Case{"keyPillBorder", AppPalette::keyPillBorder, black(0.12), white(0.20)},
    Case{"pillBackground", AppPalette::pillBackground, grey255(31), grey255(31)},
    Case{"pillBorder",
         AppPalette::pillBorder,
         {62 / 255.0, 63 / 255.0, 64 / 255.0, 0.7},
         {62 / 255.0, 63 / 255.0, 64 / 255.0, 0.7}},
    Case{"pillPanel", AppPalette::pillPanel, grey255(41), grey255(41)},
    Case{"pillPanelBorder",
         AppPalette::pillPanelBorder,
         {47 / 255.0, 47 / 255.0, 48 / 255.0, 1},
         {47 / 255.0, 47 / 255.0, 48 / 255.0, 1}},
    Case{"pillTextPrimary", AppPalette::pillTextPrimary, grey255(246), grey255(246)},
    Case{"pillTextSecondary", AppPalette::pillTextSecondary, grey255(218), grey255(218)},
    Case{"pillControlBackground", AppPalette::pillControlBackground, grey255(66), grey255(66)},
    Case{"pillPrimaryDisabledFill", AppPalette::pillPrimaryDisabledFill, grey(246 / 255.0, 0.07),
         grey(246 / 255.0, 0.07)},
    Case{"pillHoverTint", AppPalette::pillHoverTint, white(0.06), white(0.06)},
    Case{"pillPressedTint", AppPalette::pillPressedTint, white(0.10), white(0.10)},
    Case{"pillPrimaryShadow", AppPalette::pillPrimaryShadow, black(0.06), black(0.06)},
    Case{"pillPrimaryHoverTint", AppPalette::pillPrimaryHoverTint, black(0.05), black(0.05)},
    Case{"pillPrimaryPressedTint", AppPalette::pillPrimaryPressedTint, black(0.08), black(0.08)},
};

void expectColor(const QColor& actual, const Rgba& expected, const std::string& what) {
  constexpr double kTolerance = 0.002;
  EXPECT_NEAR(actual.redF(), expected.r, kTolerance) << what << " red";
  EXPECT_NEAR(actual.greenF(), expected.g, kTolerance) << what << " green";
  EXPECT_NEAR(actual.blueF(), expected.b, kTolerance) << what << " blue";
  EXPECT_NEAR(actual.alphaF(), expected.a, kTolerance) << what << " alpha";
}

TEST(AppPaletteTest, EveryColourHasItsLightAndDarkValue) {
  for (const auto& c : kCases) {
    expectColor(c.color().resolved(Appearance::light), c.light, std::string(c.name) + " light");
    expectColor(c.color().resolved(Appearance::dark), c.dark, std::string(c.name) + " dark");
  }
}

TEST(AppPaletteTest, EachColourIsBuiltOnceAndSharedByItsNames) {
  EXPECT_EQ(&AppPalette::accent(), &AppPalette::accent());
  EXPECT_EQ(&AppPalette::danger(), &AppPalette::red());
  EXPECT_EQ(&AppPalette::error(), &AppPalette::red());
  EXPECT_EQ(&AppPalette::textMuted(), &AppPalette::secondaryText());
  EXPECT_NE(&AppPalette::answerCodeBackground(), &AppPalette::activityInsetBackground());
}

}  // namespace
}  // namespace tavrin::ui::design
