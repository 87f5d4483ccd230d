// What a launch after onboarding pays before the shortcuts work: the app state built over
// fakes with its stored settings, then its launch sequence (permission snapshot, bootstrap,
// pill window, listener, observers) until it reports ready; and the launch sequence alone.
#include <benchmark/benchmark.h>

#include "app/AppStateTestKit.h"
#include "app/session/CaptureSession.h"
#include "app/settings/SettingsKeys.h"

namespace {

using namespace tavrin;

std::unique_ptr<app::testing::AppStateKit> onboardedStartupKit() {
  auto kit = std::make_unique<app::testing::AppStateKit>("bench-startup");
  kit->defaults().setBool(app::settings_keys::kHasCompletedOnboarding, true);
  kit->defaults().setString("onboarding.checkpoint", "complete");
  kit->defaults().setBool("onboarding.acknowledgedQuickStart", true);
  kit->main.runUntilIdle();
  return kit;
}

void runStartupToReady(benchmark::State& state, app::testing::AppStateKit& kit, app::AppState& appState) {
  appState.runStartupSequence();
  kit.main.runUntilIdle();
  if (appState.captureSession().state().get() != app::State::ready)
    state.SkipWithError("the launch did not reach ready");
}

void BM_StartupConstructionToReady(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto kit = onboardedStartupKit();
    state.ResumeTiming();
    auto appState = kit->make();
    runStartupToReady(state, *kit, *appState);
    state.PauseTiming();
    appState.reset();
    kit.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartupConstructionToReady)->Unit(benchmark::kMillisecond);

void BM_StartupSequenceToReady(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto kit = onboardedStartupKit();
    auto appState = kit->make();
    kit->main.runUntilIdle();
    state.ResumeTiming();
    runStartupToReady(state, *kit, *appState);
    state.PauseTiming();
    appState.reset();
    kit.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartupSequenceToReady)->Unit(benchmark::kMillisecond);

}  // namespace
