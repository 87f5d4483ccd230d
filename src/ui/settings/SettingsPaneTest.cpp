#include "ui/settings/SettingsPane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/testing/QtTestApplication.h"

namespace tavrin::ui::settings {
namespace {

// Made before the fixture's widgets, so a test run alone has its application too.
struct SettingsPaneTestApplication {
  SettingsPaneTestApplication() { testing::qtTestApplication(); }
};

class SettingsPaneTest : public ::testing::Test, private SettingsPaneTestApplication {
 protected:
  ~SettingsPaneTest() override { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  static QWidget* tallSettingsContent(const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setMinimumHeight(400);
    return label;
  }

  // The sections' titles from the top of the pane down.
  std::vector<QString> titlesInOrder() {
    std::vector<std::pair<int, QString>> found;
    for (const SettingsSection section : kSettingsSections)
      if (QWidget* block = pane.sectionBlock(section))
        found.emplace_back(block->mapTo(pane.widget(), QPoint(0, 0)).y(),
                           block->findChild<QLabel*>()->text());
    std::sort(found.begin(), found.end());
    std::vector<QString> titles;
    for (const auto& entry : found) titles.push_back(entry.second);
    return titles;
  }

  SettingsPane pane;
};

TEST_F(SettingsPaneTest, SectionsStandInTheirFixedOrderWhateverTheOrderOfAdding) {
  pane.addSection(SettingsSection::formatting, QStringLiteral("AI Formatting"),
                  [] { return tallSettingsContent("formatting"); });
  pane.addSection(SettingsSection::account, QStringLiteral("Account"),
                  [] { return tallSettingsContent("account"); });
  pane.addSection(SettingsSection::general, QStringLiteral("General"),
                  [] { return tallSettingsContent("general"); });
  pane.addSection(SettingsSection::shortcuts, QStringLiteral("Shortcuts"),
                  [] { return tallSettingsContent("shortcuts"); });
  pane.resize(600, 500);
  pane.show();
  QApplication::processEvents();
  EXPECT_EQ(titlesInOrder(),
            (std::vector<QString>{QStringLiteral("Account"), QStringLiteral("Shortcuts"),
                                  QStringLiteral("General"), QStringLiteral("AI Formatting")}));
  EXPECT_EQ(pane.section(SettingsSection::microphone), nullptr);
}

TEST_F(SettingsPaneTest, AddingASectionAgainReplacesIt) {
  pane.addSection(SettingsSection::general, QStringLiteral("General"), [] { return new QLabel("old"); });
  pane.addSection(SettingsSection::general, QStringLiteral("General"), [] { return new QLabel("new"); });
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(static_cast<QLabel*>(pane.section(SettingsSection::general))->text(), QStringLiteral("new"));
  EXPECT_EQ(pane.widget()->findChildren<QLabel*>(QString(), Qt::FindChildrenRecursively).size(), 3)
      << "the page title, the section title and its one content";
}

TEST_F(SettingsPaneTest, AFocusScrollsItsSectionToTheTop) {
  for (const SettingsSection section : kSettingsSections)
    pane.addSection(section, QStringLiteral("Section %1").arg(static_cast<int>(section)),
                    [] { return tallSettingsContent("content"); });
  pane.resize(600, 300);
  pane.show();
  QApplication::processEvents();

  struct Case {
    app::AISettingsFocusTarget target;
    SettingsSection section;
  };
  const Case cases[] = {{app::AISettingsFocusTarget::account, SettingsSection::account},
                        {app::AISettingsFocusTarget::ai, SettingsSection::formatting},
                        {app::AISettingsFocusTarget::commandModeModel, SettingsSection::formatting}};
  for (const auto& [target, section] : cases) {
    SCOPED_TRACE(static_cast<int>(target));
    pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum() / 2);
    pane.focus(target);
    EXPECT_EQ(SettingsPane::sectionFor(target), section);
    EXPECT_EQ(pane.focusTarget(), target);
    EXPECT_EQ(pane.verticalScrollBar()->value(),
              pane.sectionBlock(section)->mapTo(pane.widget(), QPoint()).y());
    EXPECT_TRUE(pane.sectionBlock(section)->visibleRegion().boundingRect().top() == 0);
  }
}

}  // namespace
}  // namespace tavrin::ui::settings
