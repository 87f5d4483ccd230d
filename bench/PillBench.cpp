// The floating pill's per-change and per-frame costs: one view-model update for one
// published change (derivation, observers, sizes, timers) and one level-bar frame, drawn
// the way the panel draws it; and the first dictation press, which shows the panel prepared
// at launch for the first time.
#include <benchmark/benchmark.h>

#include "ui/pill/PillTestKit.h"
// clang-format off
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <chrono>

#include "ui/pill/FloatingPillWindow.h"
#include "ui/pill/PillCapture.h"
#include "ui/pill/PillModel.h"
#include "ui/pill/PillPainter.h"
#include "ui/pill/PillSceneItem.h"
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

// The pill's model over a fake app state, shown.
struct ShownPill {
  ShownPill() { model.appear(); }
  runtime::VirtualExecutor main;
  foundation::CapturingLogSink journal;
  ui::pill::testing::FakePillAppState app{main};
  ui::pill::PillModel model{main, ui::pill::testing::makePillTestLog(journal, main.clock()), app};
};

// A whole recording frame of the canvas, bars included, on a 494 x 494 image.
void BM_PillRecordingFramePainted(benchmark::State& state) {
  ui::testing::qtTestApplication();
  ShownPill pill;
  pill.app.change([](ui::pill::PillInputs& inputs) { inputs.state = app::State::recording; });
  pill.app.setLevel(0.6F);
  pill.main.advance(1s);
  ui::pill::PillPainter painter(pill.model);
  QImage image(494, 494, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    pill.main.advance(16ms);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    painter.paint(canvas);
  }
}
BENCHMARK(BM_PillRecordingFramePainted);

// An answer streamed onto the card in 512-byte pieces (64 KiB), each piece painted as the
// panel paints it where no compositor runs and the window's outline follows its pixels: the
// cost per piece.
void BM_AnswerCardStreamedWithoutCompositor(benchmark::State& state) {
  ui::testing::qtTestApplication();
  ShownPill pill;
  ::tavrin::ask::AssistantTurnAnswerMessage message;
  message.id = "TURN-1";
  message.userText = "Explain the build";
  ::tavrin::ask::AssistantTurnAnswerState answer;
  answer.sessionID = "TURN-1";
  answer.messages = {message};
  pill.app.change([&](ui::pill::PillInputs& inputs) {
    inputs.state = app::State::ready;
    inputs.assistantTurnAnswerState = answer;
    inputs.hasAssistantAnswer = true;
  });
  pill.main.advance(2s);
  ui::pill::PillSceneItem item(pill.model);
  item.setMeasuresOutline(true);
  QImage image(494, 494, QImage::Format_ARGB32_Premultiplied);
  std::string piece;
  for (int i = 0; piece.size() < 512; ++i) piece += "- step " + std::to_string(i) + " of the build\n";
  piece.resize(512);
  std::string text;
  for (auto _ : state) {
    text += piece;
    pill.app.change([&](ui::pill::PillInputs& inputs) {
      inputs.assistantTurnAnswerState->messages[0].assistantText = text;
    });
    pill.main.runUntilIdle();
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    item.paint(&canvas);
  }
}
BENCHMARK(BM_AnswerCardStreamedWithoutCompositor)->Unit(benchmark::kMicrosecond)->Iterations(128);

// The first press on a launched app: the panel, prepared at launch as the app prepares it,
// shows the recording pill until its first frame is swapped. Reports the main loop's longest
// turn meanwhile (the stall a user feels; it was 1.2-1.3 s before the panel drew a frame at
// launch). On the display of scripts/with-desktop when run there, else Qt's offscreen platform.
void BM_PillFirstPressShowing(benchmark::State& state) {
  ui::testing::qtTestApplication();
  // Frames are swapped offscreen too, drawn by the software scene graph.
  if (QGuiApplication::platformName() == QLatin1String("offscreen"))
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  double longestTurn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    runtime::VirtualExecutor main;
    foundation::CapturingLogSink journal;
    ui::pill::testing::FakePillAppState app(main);
    ui::pill::PillModel model(main, ui::pill::testing::makePillTestLog(journal, main.clock()), app);
    app.change([](ui::pill::PillInputs& inputs) { inputs.state = app::State::ready; });
    main.runUntilIdle();
    ui::pill::FloatingPillWindow window(model);
    window.positionOnScreen();
    window.prepareRendering();
    for (int i = 0; i < 500 && window.isPreparingRendering(); ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; });
    state.ResumeTiming();
    app.change([](ui::pill::PillInputs& inputs) { inputs.state = app::State::recording; });
    window.orderFront();
    for (int turn = 0; !swapped && turn < 10000; ++turn) {
      const auto start = std::chrono::steady_clock::now();
      main.runUntilIdle();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      longestTurn = std::max(
          longestTurn,
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (!swapped) state.SkipWithError("the pill's first frame was not swapped");
  }
  state.counters["longest_turn_ms"] = longestTurn;
}
BENCHMARK(BM_PillFirstPressShowing)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
