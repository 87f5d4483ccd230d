// The activity page's model for a full history: 100 entries, each keeping 20 KB texts (a long
// dictation or an Ask turn with a request, a selection and an answer): the summary, the list
// items with their day headers, and every row's cut previews.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/library/ActivityDateTexts.h"
#include "ui/library/ActivityEntryTexts.h"
#include "ui/library/ActivityListModel.h"

namespace {

using tavrin::library::ActivityRetainedContent;
using tavrin::library::ActivitySource;
using tavrin::library::TranscriptionEntry;
namespace library = tavrin::ui::library;

std::string twentyKilobytes(int seed) {
  std::string text;
  while (text.size() < 20'000)
    text += "Line " + std::to_string(seed++) + " of a long dictated text, caf\u00e9.\n";
  return text;
}

std::vector<TranscriptionEntry> fullHistory(tavrin::runtime::WallTime now) {
  std::vector<TranscriptionEntry> entries;
  for (int i = 0; i < 100; ++i) {
    TranscriptionEntry entry;
    entry.timestamp = now - std::chrono::hours(i * 3);
    entry.source = i % 2 == 0 ? ActivitySource::dictation : ActivitySource::command;
    entry.retainedContent = ActivityRetainedContent{};
    entry.retainedContent->previewText = twentyKilobytes(i);
    if (entry.source == ActivitySource::command) {
      entry.retainedContent->userText = twentyKilobytes(i + 1);
      entry.retainedContent->selectedText = twentyKilobytes(i + 2);
      entry.retainedContent->askKind = tavrin::backend::TavrinAskDraftKind::answer;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

void BM_ActivityPageModel(benchmark::State& state) {
  tavrin::runtime::ManualClock clock;
  const library::ActivityDateTexts dates("en_US", "America/New_York", clock);
  const auto entries = fullHistory(clock.now());
  library::ActivityListModel model;
  while (model.showsLoadMore(entries)) model.loadMore(entries);
  for (auto _ : state) {
    benchmark::DoNotOptimize(library::ActivityListModel::summaryMetrics(entries, dates));
    const auto items = model.historyItems(entries, dates);
    std::size_t previews = 0;
    for (const auto& item : items)
      if (item.entry) previews += library::ActivityRowPreviewContent::of(*item.entry).anyTruncated() ? 1 : 0;
    benchmark::DoNotOptimize(previews);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries.size()));
}
BENCHMARK(BM_ActivityPageModel)->Unit(benchmark::kMillisecond);

}  // namespace
