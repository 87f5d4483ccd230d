#pragma once
// What the activity page shows, without Qt: the filter and its texts, the entries that pass
// it cut to the visible limit, the list items (day headers and rows grouped by adjacent
// entries of one day), the load-more step and the seven-day summary. It keeps the page's
// view state (filter, visible limit) and computes everything afresh from the stored list,
// newest first. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/history/TranscriptionEntry.h"
#include "ui/library/ActivityDateTexts.h"

namespace tavrin::ui::library {

using tavrin::library::TranscriptionEntry;

enum class ActivityFilter { all, dictations, commands };
inline constexpr ActivityFilter kActivityFilters[] = {ActivityFilter::all, ActivityFilter::dictations,
                                                      ActivityFilter::commands};
std::string_view menuTitle(ActivityFilter filter);
std::string_view emptyListText(ActivityFilter filter);
bool matchesFilter(ActivityFilter filter, const TranscriptionEntry& entry);

struct HistoryListItem {
  enum class Kind { dayHeader, row };
  enum class GroupPosition { only, first, middle, last };

  Kind kind = Kind::row;
  // Unique within one list: a row's entry id; "header-" and the title for a header, with
  // "#2", "#3", ... added when entries of one day are not adjacent.
  std::string id;
  // Day headers.
  std::string title;
  bool isFirst = false;
  // Rows.
  const TranscriptionEntry* entry = nullptr;
  GroupPosition position = GroupPosition::only;
  bool showsDivider = false;
};

struct ActivityMetric {
  std::int64_t value = 0;
  std::string label;
  bool operator==(const ActivityMetric&) const = default;
};

class ActivityListModel {
 public:
  static constexpr std::int64_t pageSize = 20;

  ActivityFilter filter() const { return filter_; }
  // A new filter shows the first page again.
  void setFilter(ActivityFilter filter);
  std::int64_t visibleLimit() const { return visibleLimit_; }

  std::int64_t filteredCount(const std::vector<TranscriptionEntry>& entries) const;
  std::vector<const TranscriptionEntry*> visibleEntries(const std::vector<TranscriptionEntry>& entries) const;
  // The items refer into `entries`, which must outlive them.
  std::vector<HistoryListItem> historyItems(const std::vector<TranscriptionEntry>& entries,
                                            const ActivityDateTexts& dates) const;
  bool showsLoadMore(const std::vector<TranscriptionEntry>& entries) const;
  void loadMore(const std::vector<TranscriptionEntry>& entries);

  static std::vector<ActivityMetric> summaryMetrics(const std::vector<TranscriptionEntry>& entries,
                                                    const ActivityDateTexts& dates);

 private:
  ActivityFilter filter_ = ActivityFilter::all;
  std::int64_t visibleLimit_ = pageSize;
};

}  // namespace tavrin::ui::library
