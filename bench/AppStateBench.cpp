// The app state's own costs: building it with its whole service graph over fakes and
// loading a full set of stored settings (what every launch pays before the first window),
// and the debug text with a full ring of 200 log records (what the support view and the
// diagnostics export pay), a shortcut press to an armed capture, applying a synchronisation
// answer the size of a large library (what the main executor pays after each run), and a
// dictation's own cost from the stop to the paste with an instant engine, detector and paster,
// and the heap a whole dictation leaves behind once the history is full.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include "app/AppStateTestKit.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/formatting/Formatting.h"
#include "app/library/LibrarySync.h"
#include "app/pipeline/DictationPipeline.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "app/session/SessionFakes.h"
#include "app/session/ShortcutPress.h"
#include "library/history/TranscriptionHistory.h"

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
    auto text = appState->diagnostics().debugInfoText();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_DebugInfoTextFullRing)->Unit(benchmark::kMicrosecond);

// 1,000 snippets and 5,000 dictionary entries held locally; the answer replaces every one
// of them in place.
void BM_ApplySyncedAssetsLargeLibrary(benchmark::State& state) {
  app::testing::AppStateKit kit("bench-apply-synced");
  auto appState = kit.make();
  const runtime::WallTime at{std::chrono::seconds{1'700'000'000}};
  std::vector<backend::TavrinSyncedSnippet> snippets;
  for (int i = 0; i < 1000; ++i) {
    snippets.push_back({foundation::Uuid::random(foundation::SystemRandomSource::shared()).uuidString(),
                        "phrase " + std::to_string(i),
                        {"alias " + std::to_string(i), "Alias " + std::to_string(i) + "."},
                        backend::SnippetKind::insert,
                        "Inserted text number " + std::to_string(i),
                        at});
  }
  std::vector<backend::TavrinSyncedVocabularyEntry> entries;
  for (int i = 0; i < 5000; ++i)
    entries.push_back({"ID-" + std::to_string(i), "Term " + std::to_string(i), " described ", at});
  appState->librarySync().applySyncedAssets(snippets, {}, entries, {});
  kit.main.runUntilIdle();
  for (auto _ : state) {
    appState->librarySync().applySyncedAssets(snippets, {}, entries, {});
    state.PauseTiming();
    kit.main.runUntilIdle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ApplySyncedAssetsLargeLibrary)->Unit(benchmark::kMillisecond);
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
  const std::string transcript = "please send the quarterly report to the team by friday";
  for (auto _ : state) {
    kit.engine->answers.emplace_back(std::in_place_index<0>, transcript);
    app::CaptureSessionTestKit::setState(app->captureSession(), app::State::transcribing);
    app->dictationPipeline().launchTranscriptionPipeline(
        {samples, std::nullopt, {}, std::nullopt, false, std::nullopt});
    kit.main.runUntilIdle();
  }
}
BENCHMARK(BM_DictationStopToPaste)->Unit(benchmark::kMicrosecond);

// The heap bytes malloc hands out now, in every arena and in mapped blocks.
double heapBytesInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// What a long day of dictations keeps: each one from the shortcut press through two seconds
// of recording, the stop, the detector, the engine and the paste to its history record,
// measured after the history has reached its cap of 100 records, so every byte still held
// at the end is growth. The fakes' own records of the calls are emptied as they go.
void BM_DictationHeapKeptPerDictation(benchmark::State& state) {
  constexpr int kFillsTheHistory = 110;
  const int measured = static_cast<int>(state.range(0));
  app::testing::AppStateKit kit("bench-dictation-memory");
  auto recorder = std::make_shared<app::testing::ScriptedAudioRecording>();
  recorder->deliverOnStart = 160;
  kit.services.recorder = recorder;
  kit.services.transcriber = kit.engine;
  kit.services.vadProcessor = kit.vad;
  kit.services.paster = std::make_shared<InstantBenchPaster>();
  kit.devices->setDevices({app::testing::testInputDevice(1, "Built-in Microphone", true, false)}, 1);
  auto app = kit.make();
  app::CaptureSessionTestKit::setState(app->captureSession(), app::State::ready);
  std::vector<float> speech(32000);
  for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = 0.1f * std::sin(static_cast<float>(i) * 0.05f);
  const auto dictate = [&] {
    kit.engine->answers.emplace_back(std::in_place_index<0>, "please send the report to the team by friday");
    app->shortcutPress().handleHotkeyAction(shortcuts::HotkeyAction::handsFree, false, false);
    kit.main.runUntilIdle();
    recorder->samples = speech;
    kit.main.advance(std::chrono::seconds(2));
    app->shortcutPress().handleHotkeyAction(shortcuts::HotkeyAction::handsFree, false, false);
    kit.main.advance(std::chrono::seconds(3));
    kit.engine->received.clear();
    kit.engine->receivedTerms.clear();
    kit.vad->passSampleCounts.clear();
    kit.vad->probeSampleCounts.clear();
    recorder->events.clear();
    recorder->boundDevices.clear();
  };
  for (auto _ : state) {
    for (int i = 0; i < kFillsTheHistory; ++i) dictate();
    const double before = heapBytesInUse();
    for (int i = 0; i < measured; ++i) dictate();
    const double after = heapBytesInUse();
    state.counters["heapBytesKeptPerDictation"] = (after - before) / measured;
  }
  const auto kept = app->transcriptionHistory().entries().size();
  state.counters["historyRecords"] = static_cast<double>(kept);
  if (kept != library::TranscriptionHistory::maxEntries)
    state.SkipWithError("the dictations did not reach the history");
  app.reset();
  kit.main.runUntilIdle();
}
BENCHMARK(BM_DictationHeapKeptPerDictation)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// A shortcut press to the armed capture with a recorder that starts at once and calls back
// at once: the session's own cost (gates, request, route resolution, start, arming and their
// log records) before the user can speak.
// With `readsContext`, the press also reads the front window, its icon and the focused field
// (local formatting), as a dictation into an editor does.
void BM_KeyPressToArmed(benchmark::State& state) {
  const bool readsContext = state.range(0) != 0;
  app::testing::KeyPressDesktopFakes desktop;
  app::testing::AppStateKit kit("bench-session");
  auto recorder = std::make_shared<app::testing::ScriptedAudioRecording>();
  recorder->deliverOnStart = 160;
  kit.services.recorder = recorder;
  kit.devices->setDevices({app::testing::testInputDevice(1, "Built-in Microphone", true, false)}, 1);
  if (readsContext) {
    kit.services.keyPressDesktop = desktop.desktop;
    desktop.windows.active = insertion::ActiveWindow{"org.gnome.Evolution", "Mail", 100, "Inbox", 0x400007};
    desktop.windows.icon = std::make_shared<const insertion::ApplicationIcon>(
        insertion::ApplicationIcon{48, 48, std::vector<std::uint32_t>(48 * 48, 0xff2060a0U)});
    desktop.field->value = std::string(400, 'x');
  }
  auto appState = kit.make();
  appState->setSessionNeighbours(std::make_shared<app::testing::RecordingNeighbours>());
  app::CaptureSessionTestKit::setState(appState->captureSession(), app::State::ready);
  if (readsContext) appState->formatting().setFormattingMode(backend::FormattingMode::local);
  for (auto _ : state) {
    appState->shortcutPress().handleHotkeyAction(shortcuts::HotkeyAction::handsFree, false, false);
    kit.main.runUntilIdle();
    if (appState->captureSession().recordingStartupState() != app::RecordingStartupState::active)
      state.SkipWithError("the capture did not arm");
    state.PauseTiming();
    appState->captureSession().cancelRecording();
    kit.main.runUntilIdle();
    state.ResumeTiming();
  }
  appState.reset();
  kit.main.runUntilIdle();
}
BENCHMARK(BM_KeyPressToArmed)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
