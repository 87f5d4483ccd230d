// How fast the library stores are at their limits: the activity history at its maximum
// size (100 records with their texts) loaded and saved, and 200 snippets expanded in a
// 2,000-word dictation, which runs on every dictation before the text is inserted: the
// first time after the list changed and every time after.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "foundation/DiagnosticLog.h"
#include "foundation/UserDefaults.h"
#include "library/SnippetStore.h"
#include "library/history/TranscriptionHistory.h"
#include "runtime/VirtualExecutor.h"

namespace {

using namespace tavrin;
using library::TranscriptionEntry;

std::filesystem::path benchFolder() {
  const auto folder =
      std::filesystem::temp_directory_path() / ("tavrin-library-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  return folder;
}

std::string paragraph(int words) {
  std::string text;
  for (int i = 0; i < words; ++i) text += (i % 12 == 11 ? "word. " : "word ");
  return text;
}

std::vector<TranscriptionEntry> fullHistory(runtime::WallTime now) {
  std::vector<TranscriptionEntry> entries;
  for (std::uint8_t n = 0; n < library::TranscriptionHistory::maxEntries; ++n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = n;
    entries.push_back(TranscriptionEntry{
        .id = foundation::Uuid(bytes),
        .timestamp = now - std::chrono::minutes(n),
        .durationSeconds = 12.5,
        .source = library::ActivitySource::command,
        .eventType = library::ActivityEventType::askConfirmed,
        .retainedContent = library::ActivityRetainedContent{.previewText = paragraph(150),
                                                            .copyText = paragraph(150),
                                                            .selectedText = paragraph(300),
                                                            .appName = "Mail",
                                                            .draftVersions = std::vector{paragraph(150)}},
        .sttEngine = "Parakeet v3",
        .sttLatencyMs = 420});
  }
  return entries;
}

foundation::DiagnosticLog::Options quietLog(const std::filesystem::path& folder) {
  foundation::DiagnosticLog::Options options;
  options.logsDirectory = folder / "logs";
  options.emitUnifiedLogs = false;
  options.emitDiskLogs = false;
  return options;
}

struct HistoryFixture {
  std::filesystem::path folder = benchFolder();
  foundation::AppDirectories directories{folder, folder};
  foundation::InMemoryUserDefaults defaults;
  runtime::VirtualExecutor main;
  foundation::DiagnosticLog log{quietLog(folder)};
  library::TranscriptionHistory history{directories, defaults, main, log};

  HistoryFixture() {
    history.setEntries(fullHistory(main.clock().now()));
    history.save();
  }
  ~HistoryFixture() { std::filesystem::remove_all(folder); }
};

void HistoryLoadFullFile(benchmark::State& state) {
  HistoryFixture fixture;
  for (auto _ : state) {
    fixture.history.load();
    fixture.main.runUntilIdle();
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(fixture.history.fileURL()));
}
BENCHMARK(HistoryLoadFullFile)->Unit(benchmark::kMillisecond);

void HistorySaveFullList(benchmark::State& state) {
  HistoryFixture fixture;
  for (auto _ : state) fixture.history.save();
}
BENCHMARK(HistorySaveFullList)->Unit(benchmark::kMillisecond);

// 200 snippets, each with an alias, and a 2,000-word dictation that holds 20 of their
// phrases; `tag` makes phrases that no earlier list had.
std::vector<library::Snippet> snippetList(const std::string& tag = {}) {
  std::vector<library::Snippet> list;
  for (std::uint8_t n = 0; n < 200; ++n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = n;
    list.push_back({foundation::Uuid(bytes),
                    "phrase " + tag + std::to_string(n),
                    {"alias " + tag + std::to_string(n)},
                    library::Snippet::Kind::insert,
                    "Inserted text number " + std::to_string(n),
                    {}});
  }
  return list;
}

cleanup::StyledText dictation(const std::string& tag = {}) {
  std::string text;
  for (int i = 0; i < 2000; i += 10) {
    text += "Some dictated words before phrase " + tag + std::to_string(i % 400) + " and after it. ";
  }
  return cleanup::StyledText(std::move(text), {{0, 40}, {500, 100}});
}

struct SnippetFixture {
  foundation::InMemoryUserDefaults defaults;
  runtime::VirtualExecutor main;
  runtime::NotificationCenter notifications;
  std::filesystem::path folder = benchFolder();
  library::SnippetStore store{defaults, "commandModeSnippets", main, folder, notifications};

  ~SnippetFixture() { std::filesystem::remove_all(folder); }
};

// Every dictation after the first one since the list last changed.
void Expand200SnippetsIn2000Words(benchmark::State& state) {
  SnippetFixture fixture;
  fixture.store.setSnippets(snippetList());
  const cleanup::StyledText input = dictation();
  for (auto _ : state) benchmark::DoNotOptimize(fixture.store.expandSnippets(input));
  state.counters["matches"] = static_cast<double>(fixture.store.expandSnippets(input).matches.size());
}
BENCHMARK(Expand200SnippetsIn2000Words)->Unit(benchmark::kMillisecond);

// The first dictation after the list changed (every sync assigns the whole list). Each
// round's phrases are new, so no pattern compiled for an earlier list can be reused.
void FirstExpansionAfterAListChange(benchmark::State& state) {
  SnippetFixture fixture;
  int round = 0;
  std::size_t matches = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string tag = "r" + std::to_string(++round) + " ";
    fixture.store.setSnippets(snippetList(tag));
    const cleanup::StyledText input = dictation(tag);
    state.ResumeTiming();
    matches = fixture.store.expandSnippets(input).matches.size();
  }
  state.counters["matches"] = static_cast<double>(matches);
}
BENCHMARK(FirstExpansionAfterAListChange)->Unit(benchmark::kMillisecond);

}  // namespace
