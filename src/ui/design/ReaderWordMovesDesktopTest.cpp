// The selection that the word moves make is the desktop's primary selection, which a middle-click
// pastes, on the private desktop of scripts/with-desktop: Shift+Ctrl+Right, Shift+Ctrl+Left and a
// double-click in the Add-word field and the Snippets editor offer the word they select, in Latin
// and in Chinese text, in the forms the toolkit's own Shift+End offers what it selects in, and a
// password field offers nothing.
#include "ui/design/ReaderWordMoves.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "testsupport/PrivateDesktop.h"
#include "ui/design/DashboardModalTextField.h"
#include "ui/design/ModalTextView.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/StableScreen.h"
#include "ui/testing/WordGestures.h"

namespace tavrin::ui::design {
namespace {

using testing::WordGesture;

// In the order of their names: the order a selection lists them in changes once one is read.
std::vector<std::string> offeredFormats() {
  std::vector<std::string> formats;
  for (const QString& format : QGuiApplication::clipboard()->mimeData(QClipboard::Selection)->formats())
    formats.push_back(format.toStdString());
  std::ranges::sort(formats);
  return formats;
}

TEST(ReaderWordMovesDesktopTest, AWordSelectionIsThePrimarySelection) {
  REQUIRE_PRIVATE_DESKTOP();
  testing::qtTestApplication();
  QClipboard& clipboard = *QGuiApplication::clipboard();
  if (!clipboard.supportsSelection())
    GTEST_SKIP() << QGuiApplication::platformName().toStdString() << " has no primary selection";
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* line = new DashboardModalTextField(QString(), Qt::AlignLeft, {});
  auto* editor = new ModalTextView(QString(), {});
  // The own provider's API key field.
  auto* password = new QLineEdit;
  password->setEchoMode(QLineEdit::Password);
  moveByReaderWords(*password);
  for (QWidget* field :
       {static_cast<QWidget*>(line), static_cast<QWidget*>(editor), static_cast<QWidget*>(password)})
    column->addWidget(field);
  window.resize(600, 300);
  ASSERT_TRUE(testing::showOnScreen(window));

  // The forms in which the toolkit's own selection is offered in each field.
  std::map<QWidget*, std::vector<std::string>> toolkitFormats;
  for (QWidget* field : {static_cast<QWidget*>(line), static_cast<QWidget*>(editor)}) {
    testing::holdText(*field, "hello", 0);
    testing::perform(*field, WordGesture::selectToLineEnd);
    toolkitFormats[field] = offeredFormats();
  }

  const QString latin = "hello, world. bye";
  const QString chinese = QString::fromUtf8("我们今天去北京。你好世界");
  const testing::WordGestureCase cases[] = {
      {latin, 0, WordGesture::selectRight, latin, "hello"},
      {chinese, 0, WordGesture::selectRight, chinese, QString::fromUtf8("我们")},
      {chinese, 12, WordGesture::selectLeft, chinese, QString::fromUtf8("世界")},
      {latin, 8, WordGesture::doubleClick, latin, "world"},
      {chinese, 3, WordGesture::doubleClick, chinese, QString::fromUtf8("今天")},
      {chinese, 5, WordGesture::selectToLineEnd, chinese, QString::fromUtf8("北京。你好世界")},
  };
  for (QWidget* field :
       {static_cast<QWidget*>(line), static_cast<QWidget*>(editor), static_cast<QWidget*>(password)})
    for (const testing::WordGestureCase& c : cases) {
      SCOPED_TRACE(field->metaObject()->className() + (" " + c.text.toStdString()) + " at " +
                   std::to_string(c.at) + " by " + std::to_string(static_cast<int>(c.gesture)));
      clipboard.setText("stale", QClipboard::Selection);
      ASSERT_TRUE(testing::focusInActiveWindow(*field));
      testing::holdText(*field, c.text, c.at);
      testing::perform(*field, c.gesture);
      if (field == password) {
        EXPECT_EQ(clipboard.text(QClipboard::Selection), QStringLiteral("stale"));
        continue;
      }
      EXPECT_EQ(testing::selectedIn(*field), c.selected);
      EXPECT_EQ(clipboard.text(QClipboard::Selection).toStdString(), c.selected.toStdString());
      EXPECT_EQ(offeredFormats(), toolkitFormats[field]);
    }
}

}  // namespace
}  // namespace tavrin::ui::design
