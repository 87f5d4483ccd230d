#pragma once
// Helpers of the library views' tests: a window to show a page in, clicks and key presses
// delivered the way the window system delivers them (hit-tested from the window), finding the
// texts a view shows, and light and dark renders. Test code only.

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/DiagnosticLog.h"
#include "testsupport/TestEnvironment.h"
#include "ui/design/AppText.h"
#include "ui/design/ApplicationAppearance.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/RenderCheck.h"

namespace tavrin::ui::library::testing {

// A diagnostic log that writes no files, for the vocabulary's migration events.
struct LibraryViewLog {
  static foundation::DiagnosticLog::Options quietOptions() {
    foundation::DiagnosticLog::Options options;
    options.logsDirectory = testsupport::processSandbox() / "ui-library-log";
    options.emitDiskLogs = false;
    options.emitUnifiedLogs = false;
    return options;
  }
  foundation::DiagnosticLog log{quietOptions()};
};

inline std::string readTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lets queued jobs of Qt run (focus requests, deferred deletes).
inline void settleQtEvents() {
  for (int turn = 0; turn < 3; ++turn) {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
}

inline void showInLibraryTestWindow(QWidget& widget, QSize size = {720, 640}) {
  ui::testing::qtTestApplication();
  widget.resize(size);
  widget.show();
  widget.activateWindow();
  settleQtEvents();
}

// A click at the centre of `target`, delivered to whatever the window finds under that point
// (widgets transparent to the mouse pass it on), without moving the pointer there first.
inline void clickThroughWindow(QWidget& target) {
  QWidget* window = target.window();
  const QPoint at = target.mapTo(window, target.rect().center());
  QWidget* hit = window->childAt(at);
  ASSERT_TRUE(hit);
  QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, at));
  settleQtEvents();
}

// Every widget of type T under `root` (our widgets carry no meta-object of their own).
template <class T>
QList<T*> childrenOfType(const QWidget& root, const QString& name = QString()) {
  QList<T*> found;
  for (auto* child : root.findChildren<QWidget*>())
    if (auto* typed = dynamic_cast<T*>(child); typed && (name.isEmpty() || child->objectName() == name))
      found.push_back(typed);
  return found;
}

// Every visible text of the design system under `root`, in layout order.
inline std::vector<std::string> shownTexts(const QWidget& root) {
  std::vector<std::string> texts;
  for (const auto* text : childrenOfType<design::AppText>(root)) {
    if (text->isVisibleTo(&root)) texts.push_back(text->text().toStdString());
  }
  return texts;
}

inline bool showsText(const QWidget& root, const std::string& text) {
  for (const auto& shown : shownTexts(root))
    if (shown == text) return true;
  return false;
}

// Renders `make()` in light and in dark; each must not look blank and is kept as a PNG.
template <class Make>
void expectLibraryRenders(const QString& name, Make make, QSize size) {
  for (const auto appearance : {design::Appearance::light, design::Appearance::dark}) {
    QApplication::setPalette(design::applicationPalette(appearance));
    auto widget = make();
    widget->resize(size);
    widget->show();
    settleQtEvents();
    const QImage image = widget->grab().toImage();
    const QString full =
        name + (appearance == design::Appearance::light ? QStringLiteral("-light") : QStringLiteral("-dark"));
    EXPECT_FALSE(ui::testing::looksBlank(image)) << full.toStdString();
    EXPECT_TRUE(ui::testing::saveRender(image, full)) << full.toStdString();
  }
  QApplication::setPalette(design::applicationPalette(design::Appearance::light));
}

}  // namespace tavrin::ui::library::testing
