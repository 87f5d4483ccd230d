#pragma once
// For desktop tests: how much a widget's words stand out from what is behind them, as the
// screen shows them once it is still (StableScreen.h), cut to the widget. Test thread, on the
// private desktop.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "ui/design/ApplicationAppearance.h"
#include "ui/testing/ContrastRatio.h"
#include "ui/testing/StableScreen.h"

namespace tavrin::ui::testing {

// The colour most of the widget's box shows is what is behind the words; the words' strokes are
// the colour that stands out from it the most. The picture is kept as `shotName` under the
// build folder's renders; it is taken again while the widget shows a single colour (a window
// just mapped may paint a moment later). 0 when the screen cannot be read or keeps changing.
inline double contrastOnScreen(const QWidget& text, const std::string& shotName) {
  std::map<QRgb, int> counts;
  for (int attempt = 0; attempt < 50 && counts.size() < 3; ++attempt) {
    // Where the widget is, as this process last heard from the window manager, which may place
    // the window after it shows.
    const QRect onScreen(text.mapToGlobal(QPoint(0, 0)), text.size());
    const QImage screen = stableScreenPicture(shotName, onScreen).copy(onScreen);
    if (screen.isNull()) return 0;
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

// Runs `check` in the light and then the dark appearance, named "light" or "dark", with the
// application's palette set to it; the light palette is set again after.
inline void inEachAppearance(const std::function<void(const std::string& name)>& check) {
  for (const auto appearance : {design::Appearance::light, design::Appearance::dark}) {
    const std::string name = appearance == design::Appearance::light ? "light" : "dark";
    SCOPED_TRACE(name);
    QApplication::setPalette(design::applicationPalette(appearance));
    check(name);
  }
  QApplication::setPalette(design::applicationPalette(design::Appearance::light));
}

}  // namespace tavrin::ui::testing
