#include "ui/library/ActivityListModel.h"

#include <algorithm>
#include <map>

namespace tavrin::ui::library {

using tavrin::library::ActivitySource;
using tavrin::library::TranscriptionOutcome;

std::string_view menuTitle(ActivityFilter filter) {
  switch (filter) {
    case ActivityFilter::all:
      return "All";
    case ActivityFilter::dictations:
      return "Dictations";
    case ActivityFilter::commands:
      return "Ask";
  }
  return "";
}

std::string_view emptyListText(ActivityFilter filter) {
  switch (filter) {
    case ActivityFilter::all:
      return "No activity";
    case ActivityFilter::dictations:
      return "No dictations";
    case ActivityFilter::commands:
      return "No Ask activity yet";
  }
  return "";
}

bool matchesFilter(ActivityFilter filter, const TranscriptionEntry& entry) {
  switch (filter) {
    case ActivityFilter::all:
      return true;
    case ActivityFilter::dictations:
      return entry.source == ActivitySource::dictation;
    case ActivityFilter::commands:
      return entry.source != ActivitySource::dictation;
  }
  return false;
}

void ActivityListModel::setFilter(ActivityFilter filter) {
  if (filter == filter_) return;
  filter_ = filter;
  visibleLimit_ = pageSize;
}

std::int64_t ActivityListModel::filteredCount(const std::vector<TranscriptionEntry>& entries) const {
  return std::count_if(entries.begin(), entries.end(),
                       [this](const TranscriptionEntry& entry) { return matchesFilter(filter_, entry); });
}

std::vector<const TranscriptionEntry*> ActivityListModel::visibleEntries(
    const std::vector<TranscriptionEntry>& entries) const {
  std::vector<const TranscriptionEntry*> visible;
  for (const auto& entry : entries) {
    if (static_cast<std::int64_t>(visible.size()) >= visibleLimit_) break;
    if (matchesFilter(filter_, entry)) visible.push_back(&entry);
  }
  return visible;
}

std::vector<HistoryListItem> ActivityListModel::historyItems(const std::vector<TranscriptionEntry>& entries,
                                                             const ActivityDateTexts& dates) const {
  const auto visible = visibleEntries(entries);
  std::vector<std::string> days;
  days.reserve(visible.size());
  for (const auto* entry : visible) days.push_back(dates.dayText(entry->timestamp));

  std::vector<HistoryListItem> items;
  std::map<std::string, int> headersSeen;
  for (std::size_t start = 0; start < visible.size();) {
    std::size_t end = start + 1;
    while (end < visible.size() && days[end] == days[start]) ++end;
    HistoryListItem header{HistoryListItem::Kind::dayHeader, "header-" + days[start], days[start],
                           start == 0};
    if (const int seen = ++headersSeen[days[start]]; seen > 1) header.id += "#" + std::to_string(seen);
    items.push_back(std::move(header));
    for (std::size_t i = start; i < end; ++i) {
      HistoryListItem row;
      row.id = visible[i]->id.uuidString();
      row.entry = visible[i];
      row.position = end - start == 1 ? HistoryListItem::GroupPosition::only
                     : i == start     ? HistoryListItem::GroupPosition::first
                     : i + 1 == end   ? HistoryListItem::GroupPosition::last
                                      : HistoryListItem::GroupPosition::middle;
      row.showsDivider = i + 1 != end;
      items.push_back(std::move(row));
    }
    start = end;
  }
  return items;
}

bool ActivityListModel::showsLoadMore(const std::vector<TranscriptionEntry>& entries) const {
  return visibleLimit_ < filteredCount(entries);
}

void ActivityListModel::loadMore(const std::vector<TranscriptionEntry>& entries) {
  visibleLimit_ = std::min(filteredCount(entries), visibleLimit_ + pageSize);
}

std::vector<ActivityMetric> ActivityListModel::summaryMetrics(const std::vector<TranscriptionEntry>& entries,
                                                              const ActivityDateTexts& dates) {
  const auto cutoff = dates.sevenDayCutoff();
  ActivityMetric dictations{0, "Dictations"};
  ActivityMetric asks{0, "Ask"};
  for (const auto& entry : entries) {
    const bool counts =
        entry.outcome == TranscriptionOutcome::success || entry.outcome == TranscriptionOutcome::stale;
    if (!counts || entry.timestamp < cutoff) continue;
    ++(entry.source == ActivitySource::dictation ? dictations : asks).value;
  }
  return {dictations, asks};
}

}  // namespace tavrin::ui::library
