#include "backend/AskDraftStreamMetadata.h"

#include <cstdio>

#include "foundation/JsonEnum.h"
#include "foundation/UnicodeText.h"

namespace tavrin::backend {
namespace {

using foundation::graphemeCount;

std::string flag(bool value) { return value ? "true" : "false"; }

std::string number(std::int64_t value) { return std::to_string(value); }

std::string orNil(const std::optional<std::string>& value) { return value.value_or("nil"); }

// The stated length, else the text's own length, else 0.
std::int64_t statedLength(const std::optional<std::int64_t>& stated, const std::optional<std::string>& text) {
  if (stated) return *stated;
  return text ? static_cast<std::int64_t>(graphemeCount(*text)) : 0;
}

}  // namespace

foundation::DiagnosticLog::Metadata askDraftStartMetadata(const TavrinAskDraftRequest& request,
                                                          std::string_view localRequestID) {
  const TavrinAssistantRunContext context = request.context.value_or(TavrinAssistantRunContext{});
  const TavrinAssistantRunCapabilities capabilities =
      request.capabilities.value_or(TavrinAssistantRunCapabilities{});
  const auto& screenshot = context.screenshot;
  const auto screenshotNumber = [&](std::int64_t value) { return number(screenshot ? value : 0); };
  return {
      {"route", "/v1/ai/compose-drafts/stream"},
      {"method", "POST"},
      {"localRequestID", std::string(localRequestID)},
      {"turnID", request.turnId},
      {"utteranceLength", number(static_cast<std::int64_t>(graphemeCount(request.utterance)))},
      {"previousDraftCount",
       number(request.previousDrafts ? static_cast<std::int64_t>(request.previousDrafts->size()) : 0)},
      {"enabledToolCount", "0"},
      {"composeDebugTraceRequested",
       flag(request.diagnostics && request.diagnostics->uploadDebugTrace.value_or(false))},
      {"appName", orNil(context.appName)},
      {"appCategory", orNil(context.appCategory)},
      {"selectionStatus",
       context.selectionStatus ? std::string(foundation::wireValue(*context.selectionStatus)) : "nil"},
      {"selectedTextPresent", flag(context.selectedText && !context.selectedText->empty())},
      {"selectedTextOriginalLength",
       number(statedLength(context.selectedTextOriginalLength, context.selectedText))},
      {"selectedTextIncludedLength",
       number(statedLength(context.selectedTextIncludedLength, context.selectedText))},
      {"selectedTextTruncated", flag(context.selectedTextTruncated.value_or(false))},
      {"focusedFieldTextLength", number(statedLength(std::nullopt, context.focusedFieldText))},
      {"contextFingerprintPresent", flag(context.contextFingerprint.has_value())},
      {"screenshotCaptured", flag(screenshot.has_value())},
      {"screenshotBase64Chars",
       screenshotNumber(screenshot ? static_cast<std::int64_t>(screenshot->base64Data.size()) : 0)},
      {"screenshotBytes", screenshotNumber(screenshot ? screenshot->byteCount : 0)},
      {"screenshotWidth", screenshotNumber(screenshot ? screenshot->width : 0)},
      {"screenshotHeight", screenshotNumber(screenshot ? screenshot->height : 0)},
      {"screenshotMode", screenshot ? screenshot->captureMode : "nil"},
      {"canReplaceSelection", flag(capabilities.canReplaceSelection.value_or(false))},
      {"canShowCard", flag(capabilities.canShowCard.value_or(false))},
      {"canSpeak", flag(capabilities.canSpeak.value_or(false))},
      {"canCaptureScreenshot", flag(capabilities.canCaptureScreenshot.value_or(false))},
  };
}

void AskDraftStreamCounters::addTo(foundation::DiagnosticLog::Metadata& into, double elapsedMs) const {
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.0f", elapsedMs);
  into["eventCount"] = number(eventCount);
  into["draftDeltaCount"] = number(draftDeltaCount);
  into["draftDeltaCharCount"] = number(draftDeltaCharCount);
  into["firstDraftDeltaMs"] = firstDraftDeltaMs ? number(*firstDraftDeltaMs) : "nil";
  into["elapsedMs"] = elapsed;
}

void addAskDraftResponseMetadata(foundation::DiagnosticLog::Metadata& into,
                                 const TavrinAskDraftResponse& response) {
  into["outcome"] = std::string(foundation::wireValue(response.outcome));
  into["operation"] = std::string(foundation::wireValue(response.operation));
  into["reason"] = response.reason;
  into["outputLength"] = number(static_cast<std::int64_t>(graphemeCount(response.text)));
  into["assistantNotePresent"] = flag(response.assistantNote && !response.assistantNote->empty());
  into["assistantNoteLength"] =
      number(response.assistantNote ? static_cast<std::int64_t>(graphemeCount(*response.assistantNote)) : 0);
  into["model"] = orNil(response.model);
  into["providerProfile"] = orNil(response.providerProfile);
}

}  // namespace tavrin::backend
