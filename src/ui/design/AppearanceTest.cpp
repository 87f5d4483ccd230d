#include "ui/design/Appearance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <array>
#include <thread>

#include "ui/design/AppPalette.h"
#include "ui/design/ApplicationAppearance.h"
#include "ui/testing/QtTestApplication.h"

namespace tavrin::ui::design {
namespace {

using app::ThemePreference;

TEST(AppearanceTest, ResolveAppearanceVariantGivesTheDarkValueOnlyUnderDark) {
  const int dark = 1, light = 2;
  EXPECT_EQ(resolveAppearanceVariant(Appearance::dark, dark, light), 1);
  EXPECT_EQ(resolveAppearanceVariant(Appearance::light, dark, light), 2);
}

TEST(AppearanceTest, ThePreferenceThenTheDesktopSchemeThenThePaletteDecide) {
  const QColor lightWindow(239, 239, 239), darkWindow(40, 40, 40);
  struct Case {
    ThemePreference preference;
    std::optional<ColorScheme> scheme;
    QColor window;
    Appearance expected;
  };
  const std::array cases = {
      Case{ThemePreference::light, ColorScheme::preferDark, darkWindow, Appearance::light},
      Case{ThemePreference::dark, ColorScheme::preferLight, lightWindow, Appearance::dark},
      Case{ThemePreference::system, ColorScheme::preferDark, lightWindow, Appearance::dark},
      Case{ThemePreference::system, ColorScheme::preferLight, darkWindow, Appearance::light},
      Case{ThemePreference::system, ColorScheme::noPreference, darkWindow, Appearance::dark},
      Case{ThemePreference::system, ColorScheme::noPreference, lightWindow, Appearance::light},
      Case{ThemePreference::system, std::nullopt, darkWindow, Appearance::dark},
      Case{ThemePreference::system, std::nullopt, lightWindow, Appearance::light},
      // Mid grey (lightness 128) counts as light.
      Case{ThemePreference::system, std::nullopt, QColor(128, 128, 128), Appearance::light},
      Case{ThemePreference::system, std::nullopt, QColor(127, 127, 127), Appearance::dark},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseAppearance(c.preference, c.scheme, c.window), c.expected)
        << static_cast<int>(c.preference) << " " << (c.scheme ? static_cast<int>(*c.scheme) : -1) << " "
        << c.window.name().toStdString();
}

TEST(AppearanceTest, OurPalettesStandForTheirAppearance) {
  EXPECT_EQ(appearanceOf(applicationPalette(Appearance::light)), Appearance::light);
  EXPECT_EQ(appearanceOf(applicationPalette(Appearance::dark)), Appearance::dark);
  EXPECT_EQ(applicationPalette(Appearance::dark).color(QPalette::Base),
            AppPalette::cardBackground().resolved(Appearance::dark));
}

// A desktop whose scheme the test sets, reporting from a thread of its own as the bus does.
class FakeColorSchemeSource final : public ColorSchemeSource {
 public:
  std::optional<ColorScheme> scheme;
  std::optional<ColorScheme> current() override { return scheme; }
  void watch(std::function<void(std::optional<ColorScheme>)> onChange) override {
    onChange_ = std::move(onChange);
  }
  void report(std::optional<ColorScheme> changed) {
    scheme = changed;
    std::thread([this, changed] { onChange_(changed); }).join();
  }

 private:
  std::function<void(std::optional<ColorScheme>)> onChange_;
};

Appearance applicationAppearanceAfterEvents() {
  QCoreApplication::processEvents();
  return appearanceOf(QApplication::palette());
}

TEST(ApplicationAppearanceTest, SetsOurPaletteAndFollowsTheDesktopUnlessTheUserChose) {
  testing::qtTestApplication();
  auto source = std::make_shared<FakeColorSchemeSource>();
  source->scheme = ColorScheme::preferDark;
  {
    ApplicationAppearance appearance(source);
    EXPECT_EQ(appearance.appearance(), Appearance::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              applicationPalette(Appearance::dark).color(QPalette::Window));

    source->report(ColorScheme::preferLight);
    EXPECT_EQ(applicationAppearanceAfterEvents(), Appearance::light);

    appearance.setPreference(ThemePreference::dark);
    source->report(ColorScheme::preferLight);
    EXPECT_EQ(applicationAppearanceAfterEvents(), Appearance::dark);

    appearance.setPreference(ThemePreference::system);
    EXPECT_EQ(applicationAppearanceAfterEvents(), Appearance::light);
  }
  // A report after the owner is gone changes nothing and touches nothing freed.
  QApplication::setPalette(applicationPalette(Appearance::light));
  source->report(ColorScheme::preferDark);
  EXPECT_EQ(applicationAppearanceAfterEvents(), Appearance::light);
}

}  // namespace
}  // namespace tavrin::ui::design
