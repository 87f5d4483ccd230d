#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <functional>
#include <memory>
#include <vector>

#include "ui/design/AppAccessibility.h"
#include "ui/design/AppButton.h"
#include "ui/design/AppDivider.h"
#include "ui/design/AppIconButton.h"
#include "ui/design/AppIconView.h"
#include "ui/design/AppMenuPicker.h"
#include "ui/design/AppPalette.h"
#include "ui/design/AppSegmentedControl.h"
#include "ui/design/AppText.h"
#include "ui/design/ApplicationAppearance.h"
#include "ui/design/DashboardPageHeader.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/RenderCheck.h"

namespace tavrin::ui::design {
namespace {

struct Render {
  QString name;
  std::function<QWidget*()> make;
};

std::vector<Render> renders() {
  std::vector<Render> all;
  const std::pair<const char*, AppButtonKind> kinds[] = {
      {"prominent", AppButtonKind::prominent}, {"outline", AppButtonKind::outline},
      {"link", AppButtonKind::link},           {"destructive", AppButtonKind::destructive},
      {"ghost", AppButtonKind::ghost},         {"tint", AppButtonKind::tint}};
  for (const auto& [name, kind] : kinds)
    all.push_back({QStringLiteral("button-%1").arg(name), [kind] {
                     return new AppButton(QStringLiteral("Clear Activity"), kind, AppButtonSize::regular,
                                          std::nullopt, false, {});
                   }});
  all.push_back({QStringLiteral("button-compact-image"), [] {
                   return new AppButton(QStringLiteral("Edit"), AppButtonKind::outline,
                                        AppButtonSize::compact, "pencil", false, {});
                 }});
  all.push_back({QStringLiteral("button-loading"), [] {
                   return new AppButton(QStringLiteral("Saving"), AppButtonKind::prominent,
                                        AppButtonSize::regular, std::nullopt, true, {});
                 }});
  const std::pair<const char*, AppIconButtonKind> iconKinds[] = {
      {"secondary", AppIconButtonKind::secondary},
      {"quiet", AppIconButtonKind::quiet},
      {"destructive", AppIconButtonKind::destructive}};
  for (const auto& [name, kind] : iconKinds)
    all.push_back({QStringLiteral("icon-button-%1").arg(name), [kind] {
                     return new AppIconButton(AppIcon::delete_, kind, AppButtonSize::regular, std::nullopt,
                                              QStringLiteral("Delete"), {});
                   }});
  all.push_back({QStringLiteral("icon-view"), [] { return new AppIconView(AppIcon::ask, 32); }});
  all.push_back({QStringLiteral("divider"), [] {
                   auto* divider = new AppDivider;
                   divider->setMinimumWidth(160);
                   return divider;
                 }});
  all.push_back({QStringLiteral("segmented-surface"), [] {
                   return new AppSegmentedControl({"All", "Dictations", "Ask"}, 1,
                                                  AppSegmentedControlStyle::surface,
                                                  AppSegmentedControlSize::regular);
                 }});
  all.push_back({QStringLiteral("segmented-modal-compact"), [] {
                   return new AppSegmentedControl({"Insert", "Replace"}, 0, AppSegmentedControlStyle::modal,
                                                  AppSegmentedControlSize::compact);
                 }});
  all.push_back({QStringLiteral("menu-picker"), [] {
                   return new AppMenuPicker({"English", "German"}, 0, QStringLiteral("Language"));
                 }});
  all.push_back({QStringLiteral("capsule-active"),
                 [] { return new AppMenuPickerCapsuleLabel(QStringLiteral("English"), true); }});
  all.push_back({QStringLiteral("page-header"), [] {
                   return new DashboardPageHeader(QStringLiteral("Summary"),
                                                  QStringLiteral("Your recent dictations"));
                 }});
  return all;
}

TEST(ControlsTest, EveryControlRendersInLightAndDark) {
  testing::qtTestApplication();
  for (const auto appearance : {Appearance::light, Appearance::dark}) {
    QApplication::setPalette(applicationPalette(appearance));
    const QString suffix =
        appearance == Appearance::light ? QStringLiteral("-light") : QStringLiteral("-dark");
    for (const auto& render : renders()) {
      const QImage image = testing::renderOnCard(render.make());
      EXPECT_FALSE(testing::looksBlank(image)) << render.name.toStdString() << suffix.toStdString();
      EXPECT_TRUE(testing::saveRender(image, render.name + suffix)) << render.name.toStdString();
    }
  }
}

QString accessibleName(QWidget& widget) {
  return QAccessible::queryAccessibleInterface(&widget)->text(QAccessible::Name);
}

TEST(ControlsTest, ButtonsRunTheirActionOnceAndNotWhenDisabledOrLoading) {
  testing::qtTestApplication();
  int runs = 0;
  AppButton button(QStringLiteral("Done"), AppButtonKind::outline, AppButtonSize::compact, std::nullopt,
                   false, [&runs] { ++runs; });
  button.click();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(accessibleName(button), QStringLiteral("Done"));
  button.setEnabled(false);
  button.click();
  EXPECT_EQ(runs, 1);
  button.setEnabled(true);
  button.setLoading(true);
  button.click();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(button.sizeHint().height(), 24);

  int iconRuns = 0;
  AppIconButton icon(std::string("pencil"), AppIconButtonKind::quiet, AppButtonSize::compact,
                     QStringLiteral("Edit"), QStringLiteral("Edit snippet"), [&iconRuns] { ++iconRuns; });
  icon.click();
  EXPECT_EQ(iconRuns, 1);
  EXPECT_EQ(icon.toolTip(), QStringLiteral("Edit"));
  EXPECT_EQ(accessibleName(icon), QStringLiteral("Edit snippet"));
  icon.setEnabled(false);
  icon.click();
  EXPECT_EQ(iconRuns, 1);
  AppIconButton noHelp(AppIcon::copy, AppIconButtonKind::secondary, AppButtonSize::regular, std::nullopt,
                       QStringLiteral("Copy"), {});
  EXPECT_TRUE(noHelp.toolTip().isEmpty());
  EXPECT_EQ(noHelp.sizeHint(), QSize(28, 28));
}

void press(QWidget& widget, QPointF at) {
  QMouseEvent event(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &event);
}

// Drawn text is a label to a screen reader, named by the text it shows at the time.
TEST(ControlsTest, TextIsALabelNamedByWhatItShows) {
  testing::qtTestApplication();
  installAppAccessibility();
  AppText text(QStringLiteral("Signed in"), 13, QFont::Normal, AppPalette::textPrimary());
  QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&text);
  ASSERT_TRUE(element);
  EXPECT_EQ(element->role(), QAccessible::StaticText);
  EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Signed in"));
  text.setText(QStringLiteral("Syncing failed"));
  EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Syncing failed"));
  text.setAccessibleName(QStringLiteral("Account status"));
  EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Account status"));
}

TEST(ControlsTest, TheSegmentedControlReportsOnlyChoicesThatChangeIt) {
  testing::qtTestApplication();
  AppSegmentedControl control({"A", "B", "C"}, 0, AppSegmentedControlStyle::surface,
                              AppSegmentedControlSize::regular);
  control.resize(300, 30);
  std::vector<int> reported;
  control.onSelectionChanged([&reported](int index) { reported.push_back(index); });
  press(control, {150, 15});
  press(control, {150, 15});
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QCoreApplication::sendEvent(&control, &right);
  QCoreApplication::sendEvent(&control, &right);  // past the last: nothing
  control.setSelection(0);                        // from the caller: not reported
  EXPECT_EQ(reported, (std::vector<int>{1, 2}));
  EXPECT_EQ(control.selection(), 0);
}

TEST(ControlsTest, TheMenuPickerWritesTheChoiceAndHoldsItsTooltipUntilThePointerReturns) {
  testing::qtTestApplication();
  AppMenuPicker picker({"English", "German", "French"}, 0, QStringLiteral("Language"));
  std::vector<int> reported;
  picker.onSelectionChanged([&reported](int index) { reported.push_back(index); });
  EXPECT_EQ(accessibleName(picker), QStringLiteral("Language"));
  ASSERT_EQ(picker.menu().actions().size(), 3);
  EXPECT_TRUE(picker.menu().actions()[0]->isChecked());

  QEvent enter(QEvent::HoverEnter);
  QCoreApplication::sendEvent(&picker, &enter);
  EXPECT_TRUE(picker.isHovering());
  EXPECT_TRUE(picker.face().isActive());
  picker.menu().actions()[2]->trigger();
  EXPECT_EQ(reported, std::vector<int>{2});
  EXPECT_EQ(picker.face().title(), QStringLiteral("French"));
  EXPECT_TRUE(picker.menu().actions()[2]->isChecked());
  EXPECT_TRUE(picker.suppressTooltipUntilReentry());

  QHelpEvent tooltip(QEvent::ToolTip, {5, 5}, picker.mapToGlobal(QPoint(5, 5)));
  EXPECT_TRUE(QCoreApplication::sendEvent(&picker, &tooltip));  // swallowed
  QEvent leave(QEvent::HoverLeave);
  QCoreApplication::sendEvent(&picker, &leave);
  EXPECT_FALSE(picker.isHovering());
  EXPECT_FALSE(picker.suppressTooltipUntilReentry());
  EXPECT_FALSE(picker.face().isActive());
}

TEST(ControlsTest, ThePageHeaderShowsItsSubtitleOnlyWhenGiven) {
  testing::qtTestApplication();
  QApplication::setPalette(applicationPalette(Appearance::light));
  DashboardPageHeader bare(QStringLiteral("Things to try"), std::nullopt);
  EXPECT_EQ(bare.subtitleLabel(), nullptr);
  EXPECT_EQ(bare.titleLabel().font().pixelSize(), 15);
  EXPECT_EQ(bare.titleLabel().font().weight(), QFont::DemiBold);
  DashboardPageHeader full(QStringLiteral("Summary"), QStringLiteral("Last week"));
  ASSERT_NE(full.subtitleLabel(), nullptr);
  EXPECT_EQ(full.subtitleLabel()->font().pixelSize(), 11);
  EXPECT_NE(full.subtitleLabel()->palette().color(QPalette::WindowText),
            full.titleLabel().palette().color(QPalette::WindowText));
}

}  // namespace
}  // namespace tavrin::ui::design
