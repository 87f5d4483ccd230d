#pragma once
// What an Ask request tells the backend about the screen: the frontmost application,
// its window, the selection and focused field, an optional screenshot, and what the
// application can do with the result. Plain values, any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "backend/TavrinJSON.h"

namespace tavrin::backend {

enum class TavrinAssistantSelectionStatus { confirmed, missing, tooLarge, captureFailed };

TAVRIN_JSON_ENUM_WIRE(TavrinAssistantSelectionStatus, (confirmed, "confirmed"), (missing, "missing"),
                      (tooLarge, "tooLarge"), (captureFailed, "captureFailed"))

struct TavrinAssistantScreenshot {
  std::string captureMode{};
  std::string mediaType{};
  std::string base64Data{};
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t byteCount = 0;
  std::optional<std::string> appBundleID{};
  std::optional<std::string> appName{};
  std::optional<std::string> windowTitle{};
  bool operator==(const TavrinAssistantScreenshot&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantScreenshot, captureMode, mediaType, base64Data, width, height, byteCount,
                     appBundleID, appName, windowTitle)
};

// Note the key appBundleId (lower-case d), unlike appBundleID of the screenshot.
struct TavrinAssistantRunContext {
  std::optional<std::string> appBundleId{};
  std::optional<std::string> appName{};
  std::optional<std::string> appCategory{};
  std::optional<std::string> windowTitle{};
  std::optional<std::string> url{};
  std::optional<std::string> selectedText{};
  std::optional<std::int64_t> selectedTextOriginalLength{};
  std::optional<std::int64_t> selectedTextIncludedLength{};
  std::optional<bool> selectedTextTruncated{};
  std::optional<TavrinAssistantSelectionStatus> selectionStatus{};
  std::optional<std::string> focusedFieldText{};
  std::optional<std::string> contextFingerprint{};
  std::optional<TavrinAssistantScreenshot> screenshot{};
  bool operator==(const TavrinAssistantRunContext&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantRunContext, appBundleId, appName, appCategory, windowTitle, url,
                     selectedText, selectedTextOriginalLength, selectedTextIncludedLength,
                     selectedTextTruncated, selectionStatus, focusedFieldText, contextFingerprint, screenshot)
};

struct TavrinAssistantRunCapabilities {
  std::optional<bool> canReplaceSelection{};
  std::optional<bool> canAttemptCursorInsert{};
  std::optional<bool> hasCapturedPasteTarget{};
  std::optional<bool> canShowCard{};
  std::optional<bool> canSpeak{};
  std::optional<bool> canCaptureScreenshot{};
  std::optional<std::string> timeZone{};
  std::optional<std::string> currentDateTime{};
  std::optional<bool> supportsAnswerMarkdown{};
  bool operator==(const TavrinAssistantRunCapabilities&) const = default;
  TAVRIN_JSON_FIELDS(TavrinAssistantRunCapabilities, canReplaceSelection, canAttemptCursorInsert,
                     hasCapturedPasteTarget, canShowCard, canSpeak, canCaptureScreenshot, timeZone,
                     currentDateTime, supportsAnswerMarkdown)
};

}  // namespace tavrin::backend
