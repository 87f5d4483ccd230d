#pragma once
// The request side of an Ask turn: the compose-draft request of a new turn from the
// context captured at key press, the follow-up request from a session's first request,
// the context fingerprint, and the text rules that decide whether a screenshot of the
// active window is wanted and how it joins the request. Pure functions of their
// arguments (the fingerprint's key is drawn once per process); any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ask/SipHash.h"
#include "backend/TavrinAskDraft.h"
#include "cleanup/DictationContext.h"
#include "insertion/ContextCapture.h"
#include "library/CustomVocabulary.h"

namespace tavrin::ask {

using SelectionStatus = insertion::ContextCapture::SelectionStatus;
using VocabularyEntries = std::vector<backend::TavrinCloudFormattingRequest::VocabularyEntry>;

inline constexpr std::string_view kAskContractVersion = "compose-draft-v1";

// What a request takes from the app state besides the capture.
struct AskRequestSettings {
  // A new random UUID in upper case for each request.
  std::string turnId;
  // Built by askVocabulary; absent when boosting is off or the dictionary is empty.
  std::optional<VocabularyEntries> vocabulary;
  // A paste target captured for this Ask, or one the running session kept.
  bool hasCapturedPasteTarget = false;
  std::optional<backend::TavrinAskDraftDiagnostics> diagnostics;
  // The zone database's name of the local zone; none when the system names none.
  std::optional<std::string> timeZone;
  std::string currentDateTime;
};

// The request of a new Ask turn; never carries a screenshot (attached later).
backend::TavrinAskDraftRequest makeAskDraftRequest(std::string utterance,
                                                   const std::optional<cleanup::DictationContext>& context,
                                                   SelectionStatus status,
                                                   std::vector<backend::TavrinAskDraftVersion> previousDrafts,
                                                   AskRequestSettings settings);

// A follow-up turn: the first request's context and capabilities sent again.
backend::TavrinAskDraftRequest makeAskDraftPayload(std::string utterance,
                                                   const backend::TavrinAskDraftRequest& initialRequest,
                                                   std::vector<backend::TavrinAskDraftVersion> previousDrafts,
                                                   AskRequestSettings settings);

// Every dictionary entry in stored order when boosting is on; absent otherwise or when empty.
std::optional<VocabularyEntries> askVocabulary(
    bool dictionaryBoostingEnabled, const std::vector<library::CustomVocabulary::DictionaryEntry>& entries);

// uploadDebugTrace true when both switches are on; absent otherwise (false is never sent).
std::optional<backend::TavrinAskDraftDiagnostics> askDraftDiagnostics(bool saveDebugBundles,
                                                                      bool uploadDebugTraces);

// The decimal signed 64-bit keyed hash of the fields that identify the context; equal
// contexts give equal texts within one process run. The key defaults to the process's.
std::optional<std::string> askContextFingerprint(const std::optional<cleanup::DictationContext>& context,
                                                 SelectionStatus status);
std::optional<std::string> askContextFingerprint(const std::optional<cleanup::DictationContext>& context,
                                                 SelectionStatus status, const SipHashKey& key);

// Lower-cased words of letters and digits joined by one blank.
std::string intentMatchingText(std::string_view text);
bool refersToScreenContent(std::string_view utterance);
bool selectionCoversFocusedField(const std::optional<cleanup::DictationContext>& context,
                                 SelectionStatus status);
bool askScreenshotRequired(const std::optional<cleanup::DictationContext>& context, SelectionStatus status,
                           std::string_view utterance);
backend::TavrinAskDraftRequest askDraftRequestAttachingScreenshot(
    backend::TavrinAskDraftRequest request,
    const std::optional<cleanup::DictationContextScreenshot>& screenshot);

std::string_view selectionStatusRawValue(SelectionStatus status);

}  // namespace tavrin::ask
