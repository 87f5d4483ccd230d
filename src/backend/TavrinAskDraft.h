#pragma once
// The Ask compose-draft exchange: the request body with its earlier results and
// diagnostics, and the final response with its issues. The stream's lines are
// TavrinAskDraftStreamEvent. Plain values, any thread.

#include <optional>
#include <string>
#include <vector>

#include "backend/TavrinAssistantRunContext.h"
#include "backend/TavrinCloudFormatting.h"
#include "backend/WireEnum.h"

namespace tavrin::backend {

enum class TavrinAskDraftKind { draft, answer };
enum class TavrinAskDraftOperation { insert, replace };
enum class TavrinAskDraftOutcome { success, unsupported };

template <>
struct WireValues<TavrinAskDraftKind> {
  static constexpr std::array table{
      std::pair{TavrinAskDraftKind::draft, std::string_view{"draft"}},
      std::pair{TavrinAskDraftKind::answer, std::string_view{"answer"}},
  };
};

template <>
struct WireValues<TavrinAskDraftOperation> {
  static constexpr std::array table{
      std::pair{TavrinAskDraftOperation::insert, std::string_view{"insert"}},
      std::pair{TavrinAskDraftOperation::replace, std::string_view{"replace"}},
  };
};

template <>
struct WireValues<TavrinAskDraftOutcome> {
  static constexpr std::array table{
      std::pair{TavrinAskDraftOutcome::success, std::string_view{"success"}},
      std::pair{TavrinAskDraftOutcome::unsupported, std::string_view{"unsupported"}},
  };
};

struct TavrinAskDraftVersion {
  std::optional<std::string> id;
  std::optional<std::string> utterance;
  std::string text;
  std::optional<TavrinAskDraftKind> kind;
  // Free text, never read as a date.
  std::optional<std::string> createdAt;
  bool operator==(const TavrinAskDraftVersion&) const = default;
};

struct TavrinAskDraftDiagnostics {
  std::optional<bool> uploadDebugTrace;
  bool operator==(const TavrinAskDraftDiagnostics&) const = default;
};

struct TavrinAskDraftRequest {
  std::string contractVersion;
  std::string turnId;
  std::string utterance;
  std::optional<TavrinAssistantRunContext> context;
  std::optional<TavrinAssistantRunCapabilities> capabilities;
  std::optional<std::vector<TavrinAskDraftVersion>> previousDrafts;
  std::optional<std::vector<TavrinCloudFormattingRequest::VocabularyEntry>> vocabulary;
  std::optional<TavrinAskDraftDiagnostics> diagnostics;
  bool operator==(const TavrinAskDraftRequest&) const = default;
};

struct TavrinAskDraftIssue {
  std::string code;
  std::optional<std::string> field;
  bool operator==(const TavrinAskDraftIssue&) const = default;
};

struct TavrinAskDraftResponse {
  std::string contractVersion;
  std::string turnId;
  TavrinAskDraftOutcome outcome{};
  TavrinAskDraftOperation operation{};
  // Lenient on reading: exactly "answer" reads as answer; any other text, null or a
  // missing key reads as draft. Always written.
  TavrinAskDraftKind kind = TavrinAskDraftKind::draft;
  std::string text;
  std::optional<std::string> assistantNote;
  std::string reason;
  std::vector<TavrinAskDraftIssue> issues;
  std::optional<std::string> model;
  std::optional<std::string> providerProfile;
  bool operator==(const TavrinAskDraftResponse&) const = default;
};

}  // namespace tavrin::backend
