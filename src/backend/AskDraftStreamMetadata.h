#pragma once
// What the Ask draft stream writes into the log: the request's summary (lengths and
// presence only, never the texts, the field content or the screenshot) that every entry
// of one call carries, the per-call counters, and the keys of the final response. All
// values are strings; an absent value is "nil". Pure, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/TavrinAskDraft.h"
#include "foundation/DiagnosticLog.h"

namespace tavrin::backend {

// The 27 keys of the request summary.
foundation::DiagnosticLog::Metadata askDraftStartMetadata(const TavrinAskDraftRequest& request,
                                                          std::string_view localRequestID);

struct AskDraftStreamCounters {
  std::int64_t eventCount = 0;
  std::int64_t draftDeltaCount = 0;
  std::int64_t draftDeltaCharCount = 0;
  std::optional<std::int64_t> firstDraftDeltaMs;

  // eventCount, draftDeltaCount, draftDeltaCharCount, firstDraftDeltaMs and elapsedMs added to `into`.
  void addTo(foundation::DiagnosticLog::Metadata& into, double elapsedMs) const;
};

// outcome, operation, reason, outputLength, assistantNotePresent, assistantNoteLength,
// model and providerProfile of the final response, added to `into`.
void addAskDraftResponseMetadata(foundation::DiagnosticLog::Metadata& into,
                                 const TavrinAskDraftResponse& response);

}  // namespace tavrin::backend
