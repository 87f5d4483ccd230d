#pragma once
// One Ask turn in progress: the request that opened it, the draft stream's final response and
// what the draft is applied to. A plain value on the main executor.

#include <cstdint>
#include <optional>
#include <string>

#include "backend/TavrinAskDraft.h"
#include "cleanup/AppCategory.h"
#include "foundation/Uuid.h"
#include "insertion/PasteRecords.h"

namespace tavrin::app {

struct AskDraftSession {
  backend::TavrinAskDraftRequest initialRequest;
  backend::TavrinAskDraftResponse response;
  backend::TavrinAskDraftOperation operation = backend::TavrinAskDraftOperation::insert;
  std::optional<insertion::PasteTarget> pasteTarget;
  std::optional<cleanup::AppCategory> appCategory;
  std::optional<std::string> appBundleID;
  double captureDurationSeconds = 0;
  std::string rawTranscript;
  std::string sttEngine;
  int64_t sttLatencyMs = 0;
  double formatterLatencyMs = 0;
  // The history entry made for the turn, updated when the draft is confirmed.
  std::optional<foundation::Uuid> historyEntryID;
};

}  // namespace tavrin::app
