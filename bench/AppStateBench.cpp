// The app state's own costs: building it with its whole service graph over fakes and
// loading a full set of stored settings (what every launch pays before the first window),
// and the debug text with a full ring of 200 log records (what the support view and the
// diagnostics export pay), and a dictation's own cost from the stop to the paste with an
// instant engine, detector and paster (gates, clean-up, history, events).
#include <benchmark/benchmark.h>

#include <cmath>
#include "app/AppStateTestKit.h"

namespace {

using namespace tavrin;

// Every setting the construction reads, stored with a non-default value, and a dictionary
// and snippet list of the sizes users keep.
void storeSettings(foundation::UserDefaults& d, app::testing::AppStateKit& kit) {
  d.setString("formattingMode", "local");
  d.setBool("commandModeEnabled", false);
  d.setString("assistantInstructions.globalWriting", std::string(2000, 'w'));
  d.setBool("pillVisible", true);
  d.setBool("composeDiagnostics.saveDebugBundles", true);
  d.setBool("composeDiagnostics.uploadDebugTraces", true);
  d.setString("themePreference", "dark");
  d.setString("llmAPIKey", "sk-legacy");
  d.setString("llmProvider", "groq");
  library::CustomVocabulary::Context context{d, kit.environment->directories().applicationSupportDirectory,
                                             kit.main.clock()};
  std::vector<library::CustomVocabulary::DictionaryEntry> entries;
  for (int i = 0; i < 500; ++i)
    entries.push_back(
        {"ID-" + std::to_string(i), "Term " + std::to_string(i), std::nullopt, runtime::WallTime{}});
  library::CustomVocabulary::saveEntries(entries, context);
}

void BM_ConstructionWithHydration(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto kit = std::make_unique<app::testing::AppStateKit>("bench-construction");
    storeSettings(kit->defaults(), *kit);
    kit->main.runUntilIdle();
    state.ResumeTiming();
    auto appState = kit->make();
    benchmark::DoNotOptimize(appState.get());
    state.PauseTiming();
    appState.reset();
    kit.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ConstructionWithHydration)->Unit(benchmark::kMillisecond);

void BM_DebugInfoTextFullRing(benchmark::State& state) {
  app::testing::AppStateKit kit("bench-debug-text");
  auto appState = kit.make();
  auto& log = kit.environment->diagnosticLog();
  for (int i = 0; i < foundation::DiagnosticLog::kMaxRingBufferEntries; ++i) {
    log.log("app", foundation::DiagnosticLog::Level::info, "bench.record",
            "A record of the ring " + std::to_string(i),
            {{"reason", "bench"}, {"attempt", std::to_string(i)}});
  }
  for (auto _ : state) {
    auto text = appState->debugInfoText();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_DebugInfoTextFullRing)->Unit(benchmark::kMicrosecond);

// Answers at once, as if the text were in place.
class InstantBenchPaster final : public insertion::TextPasting {
 public:
  std::optional<insertion::PasteTarget> captureFocusedPasteTarget(
      std::optional<insertion::AppCategory>, const std::optional<std::string>&) override {
    return std::nullopt;
  }
  insertion::PasteOutcome paste(std::string_view, const std::vector<insertion::ItalicSpan>&,
                                std::optional<insertion::AppCategory>,
                                const std::optional<std::string>&) override {
    return {insertion::InsertionResult::verified, insertion::InsertionTransport::ax,
            insertion::ClipboardRestoreOutcome::untouched, std::nullopt};
  }
  insertion::PasteOutcome pasteIntoCapturedTarget(std::string_view text,
                                                  const std::vector<insertion::ItalicSpan>& spans,
                                                  std::optional<insertion::AppCategory> category,
                                                  const std::optional<std::string>& bundleID,
                                                  const std::optional<insertion::PasteTarget>&,
                                                  bool) override {
    return paste(text, spans, category, bundleID);
  }
};

void BM_DictationStopToPaste(benchmark::State& state) {
  app::testing::AppStateKit kit("bench-dictation");
  kit.services.transcriber = kit.engine;
  kit.services.vadProcessor = kit.vad;
  kit.services.paster = std::make_shared<InstantBenchPaster>();
  auto app = kit.make();
  // Five seconds of a tone: the long-recording gate runs, then the engine answers at once.
  std::vector<float> samples(80000);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.1f * std::sin(static_cast<float>(i) * 0.05f);
  for (auto _ : state) {
    kit.engine->answers.push_back(std::string("please send the quarterly report to the team by friday"));
    app->state = app::State::transcribing;
    app->launchTranscriptionPipeline(samples, std::nullopt, {}, std::nullopt, std::nullopt);
    kit.main.runUntilIdle();
  }
}
BENCHMARK(BM_DictationStopToPaste)->Unit(benchmark::kMicrosecond);

}  // namespace
