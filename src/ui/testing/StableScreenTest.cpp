// The screen as a pixel check reads it, on the private desktop of scripts/with-desktop: a window
// still drawing when the check begins is measured once it has stopped changing.
#include "ui/testing/StableScreen.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTimer>

#include "testsupport/PrivateDesktop.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/ScreenContrast.h"

namespace tavrin::ui::testing {
namespace {

using namespace std::chrono_literals;

// Black words on white, drawn faint at first: every 10 ms a darker grey, black after 20 steps,
// as a row whose content arrives over several frames.
class DarkeningWords final : public QWidget {
 public:
  DarkeningWords() {
    timer_.setInterval(10ms);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      if (++step_ == kSteps) timer_.stop();
      update();
    });
  }
  void startDarkening() { timer_.start(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int level = step_ < kSteps ? 240 - 6 * step_ : 0;
    painter.setPen(QColor(level, level, level));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Readable words"));
  }

 private:
  static constexpr int kSteps = 20;
  QTimer timer_;
  int step_ = 0;
};

TEST(StableScreenTest, APixelCheckMeasuresAWindowOnceItStopsChanging) {
  REQUIRE_PRIVATE_DESKTOP();
  qtTestApplication();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  DarkeningWords words;
  words.resize(300, 60);
  ASSERT_TRUE(showOnScreen(words));
  words.startDarkening();
  EXPECT_GE(contrastOnScreen(words, "stable-screen-darkening-words"), 15.0) << "measured the faint words";
}

}  // namespace
}  // namespace tavrin::ui::testing
