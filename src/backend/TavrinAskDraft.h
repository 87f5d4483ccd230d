#pragma once
// The Ask compose-draft exchange: the request body with its earlier results and
// diagnostics, and the final response with its issues. The stream's lines are
// TavrinAskDraftStreamEvent. Plain values, any thread.

#include <optional>
#include <string>
#include <vector>

#include "backend/TavrinAssistantRunContext.h"
#include "backend/TavrinCloudFormatting.h"
#include "backend/TavrinJSON.h"

namespace tavrin::backend {

enum class TavrinAskDraftKind { draft, answer };
enum class TavrinAskDraftOperation { insert, replace };
enum class TavrinAskDraftOutcome { success, unsupported };

TAVRIN_JSON_ENUM_WIRE(TavrinAskDraftKind, (draft, "draft"), (answer, "answer"))

TAVRIN_JSON_ENUM_WIRE(TavrinAskDraftOperation, (insert, "insert"), (replace, "replace"))

TAVRIN_JSON_ENUM_WIRE(TavrinAskDraftOutcome, (success, "success"), (unsupported, "unsupported"))

struct TavrinAskDraftVersion {
  std::optional<std::string> id{};
  std::optional<std::string> utterance{};
  std::string text{};
  std::optional<TavrinAskDraftKind> kind{};
  // Free text, never read as a date.
  std::optional<std::string> createdAt{};
  bool operator==(const TavrinAskDraftVersion&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAskDraftVersion, id, utterance, text, kind, createdAt)
};

struct TavrinAskDraftDiagnostics {
  std::optional<bool> uploadDebugTrace{};
  bool operator==(const TavrinAskDraftDiagnostics&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAskDraftDiagnostics, uploadDebugTrace)
};

struct TavrinAskDraftRequest {
  std::string contractVersion{};
  std::string turnId{};
  std::string utterance{};
  std::optional<TavrinAssistantRunContext> context{};
  std::optional<TavrinAssistantRunCapabilities> capabilities{};
  std::optional<std::vector<TavrinAskDraftVersion>> previousDrafts{};
  std::optional<std::vector<TavrinCloudFormattingRequest::VocabularyEntry>> vocabulary{};
  std::optional<TavrinAskDraftDiagnostics> diagnostics{};
  bool operator==(const TavrinAskDraftRequest&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAskDraftRequest, contractVersion, turnId, utterance, context, capabilities,
                     previousDrafts, vocabulary, diagnostics)
};

struct TavrinAskDraftIssue {
  std::string code{};
  std::optional<std::string> field{};
  bool operator==(const TavrinAskDraftIssue&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAskDraftIssue, code, field)
};

struct TavrinAskDraftResponse {
  std::string contractVersion{};
  std::string turnId{};
  TavrinAskDraftOutcome outcome{};
  TavrinAskDraftOperation operation{};
  // Lenient on reading: exactly "answer" reads as answer; any other text, null or a
  // missing key reads as draft. Always written.
  LenientEnum<TavrinAskDraftKind, TavrinAskDraftKind::draft> kind{};
  std::string text{};
  std::optional<std::string> assistantNote{};
  std::string reason{};
  std::vector<TavrinAskDraftIssue> issues{};
  std::optional<std::string> model{};
  std::optional<std::string> providerProfile{};
  bool operator==(const TavrinAskDraftResponse&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAskDraftResponse, contractVersion, turnId, outcome, operation, kind, text,
                     assistantNote, reason, issues, model, providerProfile)
};

}  // namespace tavrin::backend
