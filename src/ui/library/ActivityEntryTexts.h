#pragma once
// The texts an activity entry shows, without Qt: the row's cut previews (at most 600
// characters and a number of lines per block, "View full" when either cut hides something),
// the row's text colour by outcome, the text its copy button copies, and the detail sheet's
// sections and subtitle. Characters are user-perceived characters; lines split only at line
// feeds (a CR LF pair is one character that does not split). Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/history/TranscriptionEntry.h"

namespace tavrin::ui::library {

using tavrin::library::TranscriptionEntry;

struct HistoryPreviewContent {
  static constexpr std::size_t kMaxCharacters = 600;

  std::string text;
  bool isTruncated = false;
  bool operator==(const HistoryPreviewContent&) const = default;

  // None for an absent or blank text; else the trimmed text cut to 600 characters.
  static std::optional<HistoryPreviewContent> make(std::optional<std::string_view> text,
                                                   std::size_t lineLimit);
};

struct ActivityRowPreviewContent {
  std::optional<HistoryPreviewContent> prompt;
  std::optional<HistoryPreviewContent> selectedText;
  std::optional<HistoryPreviewContent> result;
  std::optional<HistoryPreviewContent> dictation;

  bool anyTruncated() const;
  static ActivityRowPreviewContent of(const TranscriptionEntry& entry);
};

// Which palette colour a row's text takes.
enum class ActivityTextTone { emphasis, body, failure, muted };
ActivityTextTone activityTextTone(const TranscriptionEntry& entry);

// The retained copy text when present and not empty (blank is copied as it is).
std::optional<std::string> activityCopyText(const TranscriptionEntry& entry);

struct ActivityDetailSection {
  enum class Kind { request, selectedText, result, versions, draftVersions };
  Kind kind = Kind::request;
  std::string title;
  std::string text;
  // The result's kind; absent shows the text as written.
  std::optional<backend::TavrinAskDraftKind> askKind;
  // The versions section: each version's text and kind, in stored order.
  std::vector<tavrin::library::ActivityAskVersion> versions;
};

std::vector<ActivityDetailSection> activityDetailSections(const TranscriptionEntry& entry);
// "Version 1\nA\n\nVersion 2\nB".
std::string draftVersionsText(const std::vector<std::string>& drafts);
// The source label and " • " before `dateText`, unless the label is the title.
std::string activityDetailSubtitle(const TranscriptionEntry& entry, std::string_view dateText);

}  // namespace tavrin::ui::library
