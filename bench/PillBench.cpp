// The floating pill's per-change and per-frame costs: one view-model update for one
// published change (derivation, observers, sizes, timers) and one level-bar frame, drawn
// the way the panel draws it.
#include <benchmark/benchmark.h>

#include "ui/pill/PillTestKit.h"
// clang-format off
#include <QImage>
#include <QPainter>

#include "ui/pill/PillCapture.h"
#include "ui/pill/PillModel.h"
#include "ui/pill/PillPainter.h"
#include "ui/testing/QtTestApplication.h"
// clang-format on

namespace {

using namespace tavrin;
using namespace std::chrono_literals;

void BM_PillUpdatePerPublishedChange(benchmark::State& state) {
  runtime::VirtualExecutor main;
  foundation::CapturingLogSink journal;
  ui::pill::testing::FakePillAppState app(main);
  ui::pill::PillModel model(main, ui::pill::testing::makePillTestLog(journal, main.clock()), app);
  model.appear();
  app.change([](ui::pill::PillInputs& inputs) { inputs.state = app::State::recording; });
  main.advance(1s);
  bool ptt = false;
  for (auto _ : state) {
    ptt = !ptt;
    app.change([ptt](ui::pill::PillInputs& inputs) { inputs.isPTTRecording = ptt; });
    main.runUntilIdle();
  }
  benchmark::DoNotOptimize(model.view().recordingIsPTT);
}
BENCHMARK(BM_PillUpdatePerPublishedChange);

void BM_PillLevelBarsFrame(benchmark::State& state) {
  double t = 0;
  for (auto _ : state) {
    t += 1.0 / 60;
    benchmark::DoNotOptimize(ui::pill::levelBars(ui::pill::LevelBarsStyle::regular, 0.6, t));
  }
}
BENCHMARK(BM_PillLevelBarsFrame);

// A whole recording frame of the canvas, bars included, on a 494 x 494 image.
void BM_PillRecordingFramePainted(benchmark::State& state) {
  ui::testing::qtTestApplication();
  runtime::VirtualExecutor main;
  foundation::CapturingLogSink journal;
  ui::pill::testing::FakePillAppState app(main);
  ui::pill::PillModel model(main, ui::pill::testing::makePillTestLog(journal, main.clock()), app);
  model.appear();
  app.change([](ui::pill::PillInputs& inputs) { inputs.state = app::State::recording; });
  app.setLevel(0.6F);
  main.advance(1s);
  ui::pill::PillPainter painter(model);
  QImage image(494, 494, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    main.advance(16ms);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    painter.paint(canvas);
  }
}
BENCHMARK(BM_PillRecordingFramePainted);

}  // namespace
