#pragma once
// Test fixture of the pill's panel on the offscreen platform with the software scene graph, on
// virtual time, over an app-state view whose inputs the test sets. Test thread (Qt's).

#include <gtest/gtest.h>

// Before the Qt headers, whose `emit` keyword would rewrite the log's member of that name.
#include "ui/pill/PillTestKit.h"
// clang-format off
#include <QCoreApplication>
#include <QCursor>
#include <QPainter>
#include <QSGRendererInterface>

#include "ui/pill/FloatingPillWindow.h"
// clang-format on
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/RenderCheck.h"

namespace tavrin::ui::pill::testing {

class PillPanelTest : public ::testing::Test {
 protected:
  PillPanelTest() {
    ui::testing::qtTestApplication();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    app.change([](PillInputs& inputs) {
      inputs.state = ::tavrin::app::State::ready;
      inputs.shortcutDisplayText = "Right Ctrl";
    });
    main.runUntilIdle();
    pointerBefore_ = QCursor::pos();
    // The pointer rests away from the panel. Left over it, every frame of the window would
    // hover it again where it rests and undo a hover a test sets on the model.
    QCursor::setPos(-10000, -10000);
    window = std::make_unique<FloatingPillWindow>(model);
    window->show();
    settle();
  }

  ~PillPanelTest() override {
    window.reset();
    QCursor::setPos(pointerBefore_);  // as the other tests of the process expect to find it
  }

  template <class Change>
  void change(Change&& edit) {
    app.change(std::forward<Change>(edit));
    settle();
  }
  void settle() {
    main.advance(std::chrono::seconds(2));
    QCoreApplication::processEvents();
  }
  // The item's own paint on a transparent canvas (the software scene graph's grab has no
  // alpha channel), kept under the build folder.
  QImage grab(const char* name) {
    QImage image(494, 494, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    window->sceneItem().paint(&painter);
    painter.end();
    ui::testing::saveRender(image, QString("pill-") + name);
    return image;
  }
  static double alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)) / 255.0; }

  runtime::VirtualExecutor main;
  foundation::CapturingLogSink journal;
  FakePillAppState app{main};
  PillModel model{main, makePillTestLog(journal, main.clock()), app};
  std::unique_ptr<FloatingPillWindow> window;
  QPoint pointerBefore_;
};

}  // namespace tavrin::ui::pill::testing
