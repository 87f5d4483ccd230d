#pragma once
// The cloud formatting exchange: the body and the answer of the backend's formatting
// service, the vocabulary entry that the Ask request reuses, and the user's choice
// between formatting on the device and through the backend. Plain values, any thread.

#include <optional>
#include <string>
#include <vector>

#include "backend/TavrinJSON.h"

namespace tavrin::backend {

enum class FormattingMode { local, cloud };

TAVRIN_JSON_ENUM_WIRE(FormattingMode, (local, "local"), (cloud, "cloud"))

struct TavrinCloudFormattingRequest {
  struct VocabularyEntry {
    std::string term;
    std::optional<std::string> description;
    bool operator==(const VocabularyEntry&) const = default;
    TAVRIN_JSON_FIELDS(VocabularyEntry, term, description)
  };

  std::string transcript{};
  std::optional<std::vector<VocabularyEntry>> vocabulary{};
  bool operator==(const TavrinCloudFormattingRequest&) const = default;
  TAVRIN_JSON_FIELDS(TavrinCloudFormattingRequest, transcript, vocabulary)
};

enum class TavrinManagedAIOutcome { success, needsInput };

TAVRIN_JSON_ENUM_WIRE(TavrinManagedAIOutcome, (success, "success"), (needsInput, "needs_input"))

enum class TavrinManagedAIIssueCode {
  ambiguousAction,
  ambiguousTool,
  missingSelection,
  selectionTooLarge,
  selectionUnavailable,
  toolDisabled,
  missingMatterHint,
  missingDuration,
  missingTimeEntryNote,
  missingMatterNoteBody,
  missingTaskTitle,
  missingContactName,
};

TAVRIN_JSON_ENUM_WIRE(TavrinManagedAIIssueCode, (ambiguousAction, "ambiguous_action"),
                      (ambiguousTool, "ambiguous_tool"), (missingSelection, "missing_selection"),
                      (selectionTooLarge, "selection_too_large"),
                      (selectionUnavailable, "selection_unavailable"), (toolDisabled, "tool_disabled"),
                      (missingMatterHint, "missing_matter_hint"), (missingDuration, "missing_duration"),
                      (missingTimeEntryNote, "missing_time_entry_note"),
                      (missingMatterNoteBody, "missing_matter_note_body"),
                      (missingTaskTitle, "missing_task_title"), (missingContactName, "missing_contact_name"))

struct TavrinManagedAIIssue {
  TavrinManagedAIIssueCode code{};
  std::optional<std::string> field{};
  bool operator==(const TavrinManagedAIIssue&) const = default;
  TAVRIN_JSON_FIELDS(TavrinManagedAIIssue, code, field)
};

struct TavrinCloudFormattingResponse {
  std::string contractVersion{};
  std::optional<TavrinManagedAIOutcome> outcome{};
  std::optional<std::vector<TavrinManagedAIIssue>> issues{};
  std::string text{};
  bool operator==(const TavrinCloudFormattingResponse&) const = default;
  TAVRIN_JSON_FIELDS(TavrinCloudFormattingResponse, contractVersion, outcome, issues, text)
};

}  // namespace tavrin::backend
