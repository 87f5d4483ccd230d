#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/library/ActivityDateTexts.h"
#include "ui/library/ActivityEntryTexts.h"
#include "ui/library/ActivityListModel.h"

namespace tavrin::ui::library {
namespace {

using namespace std::chrono_literals;
using tavrin::library::ActivityAskVersion;
using tavrin::library::ActivityEventType;
using tavrin::library::ActivityRetainedContent;
using tavrin::library::ActivitySource;
using tavrin::library::TranscriptionOutcome;
using Kind = HistoryListItem::Kind;
using Position = HistoryListItem::GroupPosition;

// Instants worked out with Python's zoneinfo for America/New_York.
constexpr std::int64_t kNowMarch10Noon = 1773158400;                       // 2026-03-10 12:00 EDT
constexpr std::int64_t kCutoffMarch3Noon = 1772557200;                     // 2026-03-03 12:00 EST
constexpr std::int64_t kMarch10At0905 = 1773147900;                        // 09:05 EDT
constexpr std::int64_t kMarch10At2105 = 1773191100;                        // 21:05 EDT
constexpr std::int64_t kTodayAt[] = {1773154800, 1773151200, 1773144000};  // 11:00, 10:00, 08:00
constexpr std::int64_t kYesterdayAt[] = {1773108000, 1773054000};          // 22:00, 07:00 on March 9
constexpr std::int64_t kFebruary24At1530 = 1771965000;

runtime::WallTime atUnix(std::int64_t seconds) { return runtime::WallTime(std::chrono::seconds(seconds)); }

TranscriptionEntry activityEntry(std::int64_t at, ActivitySource source = ActivitySource::dictation,
                                 TranscriptionOutcome outcome = TranscriptionOutcome::success,
                                 std::uint8_t n = 0) {
  TranscriptionEntry entry;
  std::array<std::uint8_t, 16> bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[14] = static_cast<std::uint8_t>(at & 0xFF);
  bytes[15] = n;
  entry.id = foundation::Uuid(bytes);
  entry.timestamp = atUnix(at);
  entry.source = source;
  entry.outcome = outcome;
  return entry;
}

class ActivityViewModelTest : public ::testing::Test {
 protected:
  runtime::ManualClock clock{atUnix(kNowMarch10Noon)};
  ActivityDateTexts dates{"en_US", "America/New_York", clock};
};

TEST_F(ActivityViewModelTest, DateTextsNameTodayAndYesterdayAndUseTheFixedClockPattern) {
  EXPECT_EQ(dates.dayText(atUnix(kTodayAt[2])), "Today");
  EXPECT_EQ(dates.dayText(atUnix(kYesterdayAt[1])), "Yesterday");
  EXPECT_EQ(dates.dayText(atUnix(kFebruary24At1530)), "Feb 24, 2026");
  EXPECT_EQ(dates.rowTimeText(atUnix(kMarch10At0905)), "9:05 AM");
  EXPECT_EQ(dates.rowTimeText(atUnix(kMarch10At2105)), "9:05 PM");
  // The locale's short time puts a narrow no-break space before the marker.
  EXPECT_EQ(dates.relativeDateTimeText(atUnix(kMarch10At0905)), "Today, 9:05\u202FAM");
  EXPECT_EQ(dates.relativeDateTimeText(atUnix(kFebruary24At1530)), "Feb 24, 2026, 3:30\u202FPM");
}

TEST_F(ActivityViewModelTest, SummaryCountsFromSevenCalendarDaysAgoAcrossTheClockChange) {
  // Daylight saving began on March 8: seven calendar days are 167 hours here.
  EXPECT_EQ(dates.sevenDayCutoff(), atUnix(kCutoffMarch3Noon));
  const std::vector<TranscriptionEntry> entries = {
      activityEntry(kCutoffMarch3Noon),
      activityEntry(kCutoffMarch3Noon - 1),
      activityEntry(kTodayAt[0], ActivitySource::command),
      activityEntry(kTodayAt[0], ActivitySource::things, TranscriptionOutcome::stale, 1),
      activityEntry(kTodayAt[0], ActivitySource::clio, TranscriptionOutcome::success, 2),
      activityEntry(kTodayAt[1], ActivitySource::dictation, TranscriptionOutcome::noSpeech),
      activityEntry(kTodayAt[1], ActivitySource::dictation, TranscriptionOutcome::tooShort, 1),
      activityEntry(kTodayAt[1], ActivitySource::command, TranscriptionOutcome::failed, 2),
  };
  EXPECT_EQ(ActivityListModel::summaryMetrics(entries, dates),
            (std::vector<ActivityMetric>{{1, "Dictations"}, {3, "Ask"}}));
}

TEST_F(ActivityViewModelTest, GroupsAdjacentEntriesOfADayWithPositionsAndDividers) {
  std::vector<TranscriptionEntry> entries;
  for (const auto at : kTodayAt) entries.push_back(activityEntry(at));
  for (const auto at : kYesterdayAt) entries.push_back(activityEntry(at));
  entries.push_back(activityEntry(kTodayAt[2], ActivitySource::dictation, TranscriptionOutcome::success, 9));
  const auto items = ActivityListModel().historyItems(entries, dates);
  struct Expected {
    Kind kind;
    std::string title;
    bool isFirst;
    Position position;
    bool divider;
  };
  const Expected expected[] = {
      {Kind::dayHeader, "Today", true, {}, false},      {Kind::row, "", false, Position::first, true},
      {Kind::row, "", false, Position::middle, true},   {Kind::row, "", false, Position::last, false},
      {Kind::dayHeader, "Yesterday", false, {}, false}, {Kind::row, "", false, Position::first, true},
      {Kind::row, "", false, Position::last, false},    {Kind::dayHeader, "Today", false, {}, false},
      {Kind::row, "", false, Position::only, false},
  };
  ASSERT_EQ(items.size(), std::size(expected));
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].kind, expected[i].kind) << i;
    if (items[i].kind == Kind::dayHeader) {
      EXPECT_EQ(items[i].title, expected[i].title) << i;
      EXPECT_EQ(items[i].isFirst, expected[i].isFirst) << i;
    } else {
      EXPECT_EQ(items[i].position, expected[i].position) << i;
      EXPECT_EQ(items[i].showsDivider, expected[i].divider) << i;
    }
  }
  EXPECT_EQ(items[0].id, "header-Today");
  EXPECT_EQ(items[7].id, "header-Today#2");
  EXPECT_EQ(items[1].id, entries[0].id.uuidString());
}

TEST_F(ActivityViewModelTest, PagesByTwentyAndAFilterChangeStartsOver) {
  struct Case {
    int count;
    std::vector<std::int64_t> limitsAfterEachPress;
  };
  const Case cases[] = {{20, {}}, {21, {21}}, {45, {40, 45}}};
  for (const auto& c : cases) {
    std::vector<TranscriptionEntry> entries;
    for (int i = 0; i < c.count; ++i)
      entries.push_back(activityEntry(kTodayAt[0] - i, ActivitySource::dictation,
                                      TranscriptionOutcome::success, static_cast<std::uint8_t>(i)));
    ActivityListModel model;
    EXPECT_EQ(model.visibleEntries(entries).size(), std::min<std::size_t>(20, c.count));
    for (const auto limit : c.limitsAfterEachPress) {
      ASSERT_TRUE(model.showsLoadMore(entries)) << c.count;
      model.loadMore(entries);
      EXPECT_EQ(model.visibleLimit(), limit);
      EXPECT_EQ(model.visibleEntries(entries).size(), static_cast<std::size_t>(limit));
    }
    EXPECT_FALSE(model.showsLoadMore(entries)) << c.count;
    model.setFilter(ActivityFilter::dictations);
    EXPECT_EQ(model.visibleLimit(), 20);
  }
  const std::vector<TranscriptionEntry> mixed = {activityEntry(kTodayAt[0]),
                                                 activityEntry(kTodayAt[1], ActivitySource::things)};
  ActivityListModel model;
  model.setFilter(ActivityFilter::commands);
  ASSERT_EQ(model.visibleEntries(mixed).size(), 1U);
  EXPECT_EQ(model.visibleEntries(mixed)[0]->source, ActivitySource::things);
  model.setFilter(ActivityFilter::dictations);
  EXPECT_EQ(model.filteredCount(mixed), 1);
}

TEST_F(ActivityViewModelTest, PreviewsCutAtSixHundredCharactersAndTheBlockLineLimit) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::optional<std::string> shown;
    bool truncated;
  };
  const std::string e600(600, 'e');
  // "é" written as e and a combining accent is one character of three bytes.
  std::string accented;
  for (int i = 0; i < 601; ++i) accented += "e\u0301";
  const Case cases[] = {
      {"  word  ", 4, "word", false},
      {" \n\t ", 4, std::nullopt, false},
      {e600, 4, e600, false},
      {e600 + "f", 4, e600, true},
      {accented, 4, accented.substr(0, 600 * 3), true},
      {"a\nb\nc\nd", 4, "a\nb\nc\nd", false},
      {"a\nb\nc\nd\ne", 4, "a\nb\nc\nd\ne", true},
      {"one\n\ntwo\n\nthree", 4, "one\n\ntwo\n\nthree", true},
      {"a\r\nb\r\nc\r\nd\r\ne", 4, "a\r\nb\r\nc\r\nd\r\ne", false},
      {"a\nb\nc", 2, "a\nb\nc", true},
  };
  for (const auto& c : cases) {
    const auto preview = HistoryPreviewContent::make(c.text, c.limit);
    ASSERT_EQ(preview.has_value(), c.shown.has_value()) << c.text.substr(0, 20);
    if (!preview) continue;
    EXPECT_EQ(preview->text, *c.shown);
    EXPECT_EQ(preview->isTruncated, c.truncated) << c.text.substr(0, 20);
  }
}

TEST_F(ActivityViewModelTest, RowPreviewsTonesAndCopyTextByKindOfEntry) {
  auto ask = activityEntry(kTodayAt[0], ActivitySource::command);
  ask.eventType = ActivityEventType::assistantAnswered;
  ask.retainedContent = ActivityRetainedContent{};
  ask.retainedContent->previewText = "# Plan\n\n- first\n- second";
  ask.retainedContent->askKind = backend::TavrinAskDraftKind::answer;
  ask.retainedContent->userText = "one\ntwo\nthree";
  ask.retainedContent->selectedText = "  ";
  ask.retainedContent->copyText = " ";
  auto preview = ActivityRowPreviewContent::of(ask);
  ASSERT_TRUE(preview.prompt && preview.result);
  EXPECT_TRUE(preview.prompt->isTruncated);
  EXPECT_FALSE(preview.selectedText);
  EXPECT_EQ(preview.result->text, "Plan\n\n\u2022 first\n\u2022 second");
  EXPECT_EQ(activityCopyText(ask), " ");
  EXPECT_EQ(activityTextTone(ask), ActivityTextTone::emphasis);
  ask.retainedContent->copyText = "Short answer.";
  EXPECT_EQ(ActivityRowPreviewContent::of(ask).result->text, "Short answer.");

  auto bare = activityEntry(kTodayAt[0], ActivitySource::command);
  bare.eventType = ActivityEventType::assistantAnswered;
  EXPECT_EQ(ActivityRowPreviewContent::of(bare).result->text, "Ask \u00B7 answer");
  EXPECT_FALSE(activityCopyText(bare));

  struct Case {
    TranscriptionOutcome outcome;
    ActivityEventType event;
    std::optional<std::string> text;
    ActivityTextTone tone;
  };
  const Case cases[] = {
      {TranscriptionOutcome::success, ActivityEventType::textInserted, std::nullopt, ActivityTextTone::body},
      {TranscriptionOutcome::noSpeech, ActivityEventType::noSpeechDetected, "No speech detected",
       ActivityTextTone::muted},
      {TranscriptionOutcome::failed, ActivityEventType::captureFailed, "Capture failed",
       ActivityTextTone::failure},
      {TranscriptionOutcome::stale, ActivityEventType::savedAfterInterruption, std::nullopt,
       ActivityTextTone::muted},
  };
  for (const auto& c : cases) {
    auto dictation = activityEntry(kTodayAt[0], ActivitySource::dictation, c.outcome);
    dictation.eventType = c.event;
    const auto block = ActivityRowPreviewContent::of(dictation).dictation;
    if (c.text) {
      ASSERT_TRUE(block);
      EXPECT_EQ(block->text, *c.text);
    } else if (c.outcome == TranscriptionOutcome::success) {
      EXPECT_FALSE(block);
    }
    EXPECT_EQ(activityTextTone(dictation), c.tone);
  }
}

TEST_F(ActivityViewModelTest, DetailSectionsFollowTheRetainedTextsAndSubtitlesTheLabel) {
  auto entry = activityEntry(kTodayAt[0], ActivitySource::command);
  entry.eventType = ActivityEventType::assistantAnswered;
  entry.retainedContent = ActivityRetainedContent{};
  auto& retained = *entry.retainedContent;
  retained.previewText = "Answer";
  retained.userText = "  ask this";
  retained.selectedText = "picked";
  retained.selectedTextTruncated = true;
  retained.askVersions = std::vector<ActivityAskVersion>{{"v1", backend::TavrinAskDraftKind::draft}};
  retained.draftVersions = std::vector<std::string>{"A", "B"};
  auto sections = activityDetailSections(entry);
  std::vector<std::string> titles;
  for (const auto& section : sections) titles.push_back(section.title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Request", "Selected text excerpt", "Result", "Draft versions"}));
  EXPECT_EQ(sections[0].text, "  ask this");
  EXPECT_EQ(sections[3].text, "Version 1\nA\n\nVersion 2\nB");

  retained.userText = " \n ";
  retained.selectedTextTruncated.reset();
  retained.askVersions->push_back({"v2", backend::TavrinAskDraftKind::answer});
  sections = activityDetailSections(entry);
  titles.clear();
  for (const auto& section : sections) titles.push_back(section.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Selected text", "Result", "Versions"}));
  EXPECT_EQ(sections[2].versions.size(), 2U);

  const auto bareDictation = activityEntry(kTodayAt[0]);
  EXPECT_TRUE(activityDetailSections(bareDictation).empty());

  auto draft = activityEntry(kTodayAt[0], ActivitySource::command);
  draft.eventType = ActivityEventType::askDraft;
  EXPECT_EQ(activityDetailSubtitle(draft, "Today, 9:05 AM"), "Today, 9:05 AM");
  EXPECT_EQ(activityDetailSubtitle(entry, "Today, 9:05 AM"), entry.sourceLabel() + " \u2022 Today, 9:05 AM");
  auto clio = activityEntry(kTodayAt[0], ActivitySource::clio);
  clio.legacyTitleOverride = "Clio capture";
  EXPECT_EQ(clio.displayTitle(), "Clio capture");
  EXPECT_EQ(activityDetailSubtitle(clio, "Today"), clio.sourceLabel() + " \u2022 Today");
}

}  // namespace
}  // namespace tavrin::ui::library
