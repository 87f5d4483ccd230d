#include "ui/design/IconLibrary.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <set>

#include "ui/design/AppIcon.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/RenderCheck.h"

namespace tavrin::ui::design {
namespace {

QImage onCard(const QImage& icon) {
  QImage card(icon.size(), QImage::Format_ARGB32_Premultiplied);
  card.fill(Qt::white);
  QPainter(&card).drawImage(0, 0, icon);
  return card;
}

TEST(IconLibraryTest, EveryNameDrawsSomethingOfItsOwn) {
  testing::qtTestApplication();
  for (const auto name : IconLibrary::names()) {
    const QString label = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QImage icon = IconLibrary::render(name, 96, Qt::black);
    ASSERT_FALSE(icon.isNull()) << name;
    const QImage shown = onCard(icon);
    EXPECT_FALSE(testing::looksBlank(shown)) << name;
    EXPECT_TRUE(testing::saveRender(shown, QStringLiteral("icon-") + label)) << name;
  }
}

TEST(IconLibraryTest, EveryAppIconInOrderHasADrawingAndUnknownNamesHaveNone) {
  testing::qtTestApplication();
  const std::vector<std::string_view> expected = {
      "dashboard", "dictionary", "snippets", "assistant",     "developer", "settings", "copy",
      "delete",    "tick",       "ask",      "screenContext", "draft",     "dictate"};
  ASSERT_EQ(kAppIcons.size(), expected.size());
  for (std::size_t index = 0; index < expected.size(); ++index) {
    EXPECT_EQ(assetName(kAppIcons[index]), expected[index]);
    EXPECT_EQ(static_cast<std::size_t>(kAppIcons[index]), index);
    EXPECT_TRUE(IconLibrary::resourcePath(expected[index])) << expected[index];
  }
  EXPECT_EQ(iconName(IconSource(std::string("xmark"))), "xmark");
  EXPECT_FALSE(IconLibrary::resourcePath("no.such.symbol"));
  EXPECT_TRUE(IconLibrary::render("no.such.symbol", 24, Qt::black).isNull());
  const auto names = IconLibrary::names();
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
}

TEST(IconLibraryTest, TheTintColoursTheLinesAndWhiteMarksBecomeHoles) {
  testing::qtTestApplication();
  const QColor red(200, 10, 10);
  const QImage icon = IconLibrary::render("info.circle.fill", 48, red);
  // The disc's rim is tinted; the white "i" in the middle is transparent.
  const QColor rim = QColor::fromRgba(qUnpremultiply(icon.pixel(24, 40)));
  EXPECT_EQ(rim.red(), 200);
  EXPECT_GT(rim.alpha(), 200);
  EXPECT_LT(qAlpha(icon.pixel(24, 27)), 60);
}

}  // namespace
}  // namespace tavrin::ui::design
