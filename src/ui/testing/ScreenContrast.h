#pragma once
// For desktop tests: how much a widget's words stand out from what is behind them, as the
// screen shows them: one picture of the whole screen (the root window, as XGetImage reads it,
// with no compositor in between), cut to the widget. Test thread, on the private desktop.

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "platform/x11/TestDesktop.h"
#include "ui/testing/ContrastRatio.h"

namespace tavrin::ui::testing {

// The colour most of the widget's box shows is what is behind the words; the words' strokes are
// the colour that stands out from it the most. The picture is kept as `shotName` under the
// build folder's renders; it is taken again while the widget shows a single colour (a window
// just mapped may paint a moment later). 0 when the screen cannot be read.
inline double contrastOnScreen(const QWidget& text, const std::string& shotName) {
  const QRect onScreen(text.mapToGlobal(QPoint(0, 0)), text.size());
  const auto shot = std::filesystem::path(TAVRIN_UI_RENDERS_DIR) / (shotName + ".ppm");
  std::filesystem::create_directories(shot.parent_path());
  std::map<QRgb, int> counts;
  for (int attempt = 0; attempt < 50 && counts.size() < 3; ++attempt) {
    for (int turn = 0; turn < 3; ++turn) {
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
    if (!platform::saveScreenshot(shot.string())) return 0;
    const QImage screen = QImage(QString::fromStdString(shot.string())).copy(onScreen);
    counts.clear();
    for (int y = 0; y < screen.height(); ++y)
      for (int x = 0; x < screen.width(); ++x) ++counts[screen.pixel(x, y)];
  }
  if (counts.empty()) return 0;
  const QColor behind(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                        return a.second < b.second;
                      })->first);
  double strongest = 1;
  for (const auto& [pixel, count] : counts)
    strongest = std::max(strongest, contrastRatio(QColor(pixel), behind));
  return strongest;
}

}  // namespace tavrin::ui::testing
