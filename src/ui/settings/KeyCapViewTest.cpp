#include <gtest/gtest.h>

#include <QApplication>
#include <QVariantAnimation>

#include "ui/design/ApplicationAppearance.h"
#include "ui/settings/KeyCapView.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/RenderCheck.h"

namespace tavrin::ui::settings {
namespace {

using shortcuts::ShortcutBinding;
namespace keyCodes = shortcuts::keyCodes;

TEST(KeyCapLabelsTest, SideModifiersAndFnGetACap) {
  struct Case {
    ShortcutBinding binding;
    std::optional<KeyCapLabels> expected;
  };
  const Case cases[] = {
      {ShortcutBinding::modifierOnly(54), KeyCapLabels{"Super", "RIGHT"}},
      {ShortcutBinding::modifierOnly(55), KeyCapLabels{"Super", "LEFT"}},
      {ShortcutBinding::modifierOnly(56), KeyCapLabels{"Shift", "LEFT"}},
      {ShortcutBinding::modifierOnly(58), KeyCapLabels{"Alt", "LEFT"}},
      {ShortcutBinding::modifierOnly(59), KeyCapLabels{"Ctrl", "LEFT"}},
      {ShortcutBinding::modifierOnly(60), KeyCapLabels{"Shift", "RIGHT"}},
      {ShortcutBinding::modifierOnly(61), KeyCapLabels{"Alt", "RIGHT"}},
      {ShortcutBinding::modifierOnly(62), KeyCapLabels{"Ctrl", "RIGHT"}},
      {ShortcutBinding::modifierOnly(63), KeyCapLabels{"Fn", std::nullopt}},
      {ShortcutBinding::modifierOnly(keyCodes::capsLock), std::nullopt},
      {ShortcutBinding::modifierOnly(keyCodes::space), std::nullopt},
      {ShortcutBinding::combo(keyCodes::space, shortcuts::modifierFlags::function), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ShortcutBinding::displayText(c.binding));
    EXPECT_EQ(modifierCapLabels(c.binding), c.expected);
  }
}

TEST(KeyCapViewTest, BindingsDrawAsACapOrAsText) {
  testing::qtTestApplication();
  QApplication::setPalette(design::applicationPalette(design::Appearance::light));
  struct Case {
    QString name;
    ShortcutBinding binding;
    std::optional<QString> glyph;
    std::optional<QString> subLabel;
  };
  const Case cases[] = {
      {QStringLiteral("key-cap-54"), ShortcutBinding::modifierOnly(54), QStringLiteral("Super"),
       QStringLiteral("RIGHT")},
      {QStringLiteral("key-cap-63"), ShortcutBinding::modifierOnly(63), QStringLiteral("Fn"), std::nullopt},
      {QStringLiteral("key-cap-57"), ShortcutBinding::modifierOnly(keyCodes::capsLock), std::nullopt,
       std::nullopt},
      {QStringLiteral("key-cap-fn-space"),
       ShortcutBinding::combo(keyCodes::space, shortcuts::modifierFlags::function), std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    auto* view = new ShortcutBindingKeyCapView(c.binding);
    const QString display = QString::fromStdString(ShortcutBinding::displayText(c.binding));
    EXPECT_EQ(view->accessibleName(), display);
    if (c.glyph) {
      ASSERT_NE(view->keyCap(), nullptr);
      EXPECT_EQ(view->size(), QSize(56, 48));
      EXPECT_EQ(view->keyCap()->glyph(), *c.glyph);
      EXPECT_EQ(view->keyCap()->subLabel(), c.subLabel);
      EXPECT_EQ(view->keyCap()->highlight(), KeyCapHighlight::none);
    } else {
      EXPECT_EQ(view->keyCap(), nullptr);
      EXPECT_GT(view->width(), QFontMetrics(view->font()).horizontalAdvance(display) / 2);
    }
    const QImage image = testing::renderOnCard(view, 20);
    EXPECT_FALSE(testing::looksBlank(image));
    EXPECT_TRUE(testing::saveRender(image, c.name));
  }
}

TEST(KeyCapViewTest, TheIdleGlowBreathesFromItsFirstShowing) {
  testing::qtTestApplication();
  KeyCapView cap(QStringLiteral("\u2318"), QStringLiteral("RIGHT"), KeyCapHighlight::idlePulse);
  EXPECT_FALSE(cap.pulseOn());
  cap.show();
  EXPECT_TRUE(cap.pulseOn());
  auto& pulse = cap.pulseAnimation();
  EXPECT_EQ(pulse.state(), QAbstractAnimation::Running);
  pulse.pause();
  const struct {
    int milliseconds;
    double opacity;
  } times[] = {{0, 0.12}, {2000, 0.45}, {4000, 0.12}, {6000, 0.45}};
  for (const auto& t : times) {
    pulse.setCurrentTime(t.milliseconds);
    EXPECT_NEAR(cap.glowOpacity(), t.opacity, 1e-3) << t.milliseconds;
  }
  pulse.setCurrentTime(1000);
  EXPECT_GT(cap.glowOpacity(), 0.2);
  EXPECT_LT(cap.glowOpacity(), 0.4);
  EXPECT_NEAR(cap.glowColor().alphaF(), cap.glowOpacity(), 0.01);
}

TEST(KeyCapViewTest, HighlightChangesStartTheGlowOrSinkTheCap) {
  testing::qtTestApplication();
  KeyCapView cap(QStringLiteral("\u2325"), QStringLiteral("RIGHT"), KeyCapHighlight::none);
  cap.show();
  EXPECT_FALSE(cap.pulseOn());
  EXPECT_DOUBLE_EQ(cap.glowOpacity(), 0);
  cap.setHighlight(KeyCapHighlight::idlePulse);
  EXPECT_TRUE(cap.pulseOn());
  cap.pulseAnimation().pause();
  cap.pulseAnimation().setCurrentTime(2000);
  auto& transition = cap.highlightTransition();
  transition.setCurrentTime(transition.duration());
  EXPECT_NEAR(cap.glowOpacity(), 0.45, 1e-3);

  cap.setHighlight(KeyCapHighlight::listening);
  EXPECT_EQ(transition.duration(), 120);
  transition.pause();
  transition.setCurrentTime(0);
  EXPECT_NEAR(cap.glowOpacity(), 0.45, 1e-3);
  EXPECT_DOUBLE_EQ(cap.sink(), 0);
  transition.setCurrentTime(60);
  EXPECT_GT(cap.sink(), 0.5);  // eased out: more than half way at half time
  EXPECT_LT(cap.sink(), 1);
  transition.setCurrentTime(120);
  EXPECT_DOUBLE_EQ(cap.sink(), 1);
  EXPECT_DOUBLE_EQ(cap.glowOpacity(), 0);
  EXPECT_TRUE(cap.pulseOn());

  for (const auto highlight :
       {KeyCapHighlight::none, KeyCapHighlight::idlePulse, KeyCapHighlight::listening}) {
    const QImage image = testing::renderOnCard(
        new KeyCapView(QStringLiteral("\u2325"), QStringLiteral("RIGHT"), highlight), 20);
    EXPECT_FALSE(testing::looksBlank(image));
    EXPECT_TRUE(
        testing::saveRender(image, QStringLiteral("key-cap-highlight-%1").arg(static_cast<int>(highlight))));
  }
}

}  // namespace
}  // namespace tavrin::ui::settings
