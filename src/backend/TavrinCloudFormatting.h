#pragma once
// The cloud formatting exchange: the body and the answer of the backend's formatting
// service, the vocabulary entry that the Ask request reuses, and the user's choice
// between formatting on the device and through the backend. Plain values, any thread.

#include <optional>
#include <string>
#include <vector>

#include "backend/WireEnum.h"

namespace tavrin::backend {

enum class FormattingMode { local, cloud };

template <>
struct WireValues<FormattingMode> {
  static constexpr std::array table{
      std::pair{FormattingMode::local, std::string_view{"local"}},
      std::pair{FormattingMode::cloud, std::string_view{"cloud"}},
  };
};

struct TavrinCloudFormattingRequest {
  struct VocabularyEntry {
    std::string term;
    std::optional<std::string> description;
    bool operator==(const VocabularyEntry&) const = default;
  };

  std::string transcript;
  std::optional<std::vector<VocabularyEntry>> vocabulary;
  bool operator==(const TavrinCloudFormattingRequest&) const = default;
};

enum class TavrinManagedAIOutcome { success, needsInput };

template <>
struct WireValues<TavrinManagedAIOutcome> {
  static constexpr std::array table{
      std::pair{TavrinManagedAIOutcome::success, std::string_view{"success"}},
      std::pair{TavrinManagedAIOutcome::needsInput, std::string_view{"needs_input"}},
  };
};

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

template <>
struct WireValues<TavrinManagedAIIssueCode> {
  using E = TavrinManagedAIIssueCode;
  static constexpr std::array table{
      std::pair{E::ambiguousAction, std::string_view{"ambiguous_action"}},
      std::pair{E::ambiguousTool, std::string_view{"ambiguous_tool"}},
      std::pair{E::missingSelection, std::string_view{"missing_selection"}},
      std::pair{E::selectionTooLarge, std::string_view{"selection_too_large"}},
      std::pair{E::selectionUnavailable, std::string_view{"selection_unavailable"}},
      std::pair{E::toolDisabled, std::string_view{"tool_disabled"}},
      std::pair{E::missingMatterHint, std::string_view{"missing_matter_hint"}},
      std::pair{E::missingDuration, std::string_view{"missing_duration"}},
      std::pair{E::missingTimeEntryNote, std::string_view{"missing_time_entry_note"}},
      std::pair{E::missingMatterNoteBody, std::string_view{"missing_matter_note_body"}},
      std::pair{E::missingTaskTitle, std::string_view{"missing_task_title"}},
      std::pair{E::missingContactName, std::string_view{"missing_contact_name"}},
  };
};

struct TavrinManagedAIIssue {
  TavrinManagedAIIssueCode code{};
  std::optional<std::string> field;
  bool operator==(const TavrinManagedAIIssue&) const = default;
};

struct TavrinCloudFormattingResponse {
  std::string contractVersion;
  std::optional<TavrinManagedAIOutcome> outcome;
  std::optional<std::vector<TavrinManagedAIIssue>> issues;
  std::string text;
  bool operator==(const TavrinCloudFormattingResponse&) const = default;
};

}  // namespace tavrin::backend
