#include "ui/library/ActivityEntryTexts.h"

#include "ask/AskContentBlock.h"
#include "foundation/UnicodeText.h"

namespace tavrin::ui::library {
namespace {

using tavrin::library::ActivitySource;
using tavrin::library::TranscriptionOutcome;

bool isBlankEntryText(std::string_view text) { return foundation::trimmed(text).empty(); }

// The trimmed text, or none when absent or blank.
std::optional<std::string_view> trimmedPresent(const std::optional<std::string>& text) {
  if (!text || isBlankEntryText(*text)) return std::nullopt;
  return foundation::trimmed(*text);
}

// Line feeds that split lines: every LF not preceded by a CR.
std::size_t previewLineCount(std::string_view text) {
  std::size_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++lines;
  return lines;
}

std::optional<std::string> askResultText(const TranscriptionEntry& entry) {
  const auto& retained = entry.retainedContent;
  if (retained) {
    if (auto copy = trimmedPresent(retained->copyText)) return std::string(*copy);
    if (!isBlankEntryText(retained->previewText)) {
      return ask::AskContentBlock::plainText(foundation::trimmed(retained->previewText),
                                             retained->askKind.value_or(backend::TavrinAskDraftKind::draft));
    }
  }
  const auto summary = entry.summaryText();
  if (auto text = trimmedPresent(summary)) return std::string(*text);
  return std::nullopt;
}

}  // namespace

std::optional<HistoryPreviewContent> HistoryPreviewContent::make(std::optional<std::string_view> text,
                                                                 std::size_t lineLimit) {
  if (!text) return std::nullopt;
  const auto trimmedText = foundation::trimmed(*text);
  if (trimmedText.empty()) return std::nullopt;
  const auto prefix = foundation::graphemePrefix(trimmedText, kMaxCharacters);
  // The prefix is shorter than the text exactly when more than 600 characters were cut off.
  const bool longer = prefix.size() < trimmedText.size();
  return HistoryPreviewContent{std::string(prefix), longer || previewLineCount(trimmedText) > lineLimit};
}

bool ActivityRowPreviewContent::anyTruncated() const {
  for (const auto* block : {&prompt, &selectedText, &result, &dictation})
    if (*block && (*block)->isTruncated) return true;
  return false;
}

ActivityRowPreviewContent ActivityRowPreviewContent::of(const TranscriptionEntry& entry) {
  ActivityRowPreviewContent content;
  if (entry.source != ActivitySource::command) {
    const auto summary = entry.summaryText();
    content.dictation = HistoryPreviewContent::make(trimmedPresent(summary), 4);
    return content;
  }
  const auto& retained = entry.retainedContent;
  if (retained) {
    content.prompt = HistoryPreviewContent::make(trimmedPresent(retained->userText), 2);
    content.selectedText = HistoryPreviewContent::make(trimmedPresent(retained->selectedText), 2);
  }
  const auto result = askResultText(entry);
  content.result =
      HistoryPreviewContent::make(result ? std::optional<std::string_view>(*result) : std::nullopt, 6);
  return content;
}

ActivityTextTone activityTextTone(const TranscriptionEntry& entry) {
  switch (entry.outcome) {
    case TranscriptionOutcome::success:
      return entry.source == ActivitySource::command ? ActivityTextTone::emphasis : ActivityTextTone::body;
    case TranscriptionOutcome::failed:
      return ActivityTextTone::failure;
    case TranscriptionOutcome::noSpeech:
    case TranscriptionOutcome::tooShort:
    case TranscriptionOutcome::stale:
      return ActivityTextTone::muted;
  }
  return ActivityTextTone::body;
}

std::optional<std::string> activityCopyText(const TranscriptionEntry& entry) {
  if (!entry.retainedContent || !entry.retainedContent->copyText || entry.retainedContent->copyText->empty())
    return std::nullopt;
  return entry.retainedContent->copyText;
}

std::string draftVersionsText(const std::vector<std::string>& drafts) {
  std::string text;
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    if (i > 0) text += "\n\n";
    text += "Version " + std::to_string(i + 1) + "\n" + drafts[i];
  }
  return text;
}

std::vector<ActivityDetailSection> activityDetailSections(const TranscriptionEntry& entry) {
  using Kind = ActivityDetailSection::Kind;
  std::vector<ActivityDetailSection> sections;
  const auto* retained = entry.retainedContent ? &*entry.retainedContent : nullptr;
  if (retained && retained->userText && !isBlankEntryText(*retained->userText))
    sections.push_back({Kind::request, "Request", *retained->userText, std::nullopt, {}});
  if (retained && retained->selectedText && !isBlankEntryText(*retained->selectedText)) {
    const bool excerpt = retained->selectedTextTruncated.value_or(false);
    sections.push_back({Kind::selectedText,
                        excerpt ? "Selected text excerpt" : "Selected text",
                        *retained->selectedText,
                        std::nullopt,
                        {}});
  }
  if (const auto summary = entry.summaryText(); summary && !isBlankEntryText(*summary))
    sections.push_back({Kind::result, "Result", *summary, retained ? retained->askKind : std::nullopt, {}});
  const auto versionCount = retained && retained->askVersions ? retained->askVersions->size() : 0;
  if (versionCount >= 2) {
    sections.push_back({Kind::versions, "Versions", {}, std::nullopt, *retained->askVersions});
  } else if (retained && retained->draftVersions && retained->draftVersions->size() >= 2) {
    sections.push_back({Kind::draftVersions,
                        "Draft versions",
                        draftVersionsText(*retained->draftVersions),
                        std::nullopt,
                        {}});
  }
  return sections;
}

std::string activityDetailSubtitle(const TranscriptionEntry& entry, std::string_view dateText) {
  const auto label = entry.sourceLabel();
  if (label == entry.displayTitle()) return std::string(dateText);
  return label + " \u2022 " + std::string(dateText);
}

}  // namespace tavrin::ui::library
