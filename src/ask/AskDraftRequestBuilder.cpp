#include "ask/AskDraftRequestBuilder.h"

#include <array>
#include <cstring>

#include "foundation/RandomSource.h"
#include "foundation/UnicodeText.h"

namespace tavrin::ask {
namespace {

using backend::TavrinAssistantSelectionStatus;
using cleanup::AppCategory;

constexpr std::array<std::string_view, 55> kScreenReferencePhrases = {
    " reply to ",          " respond to ",       " answer this ",     " answer that ",
    " answer the ",        " write back to ",    " this email ",      " that email ",
    " the email ",         " this message ",     " that message ",    " the message ",
    " this thread ",       " that thread ",      " the thread ",      " this conversation ",
    " that conversation ", " the conversation ", " current email ",   " current message ",
    " current page ",      " visible email ",    " visible message ", " visible page ",
    " on screen ",         " on the screen ",    " above ",           " below ",
    " make this ",         " make that ",        " make it ",         " rewrite this ",
    " rewrite that ",      " rewrite it ",       " edit this ",       " edit that ",
    " edit it ",           " improve this ",     " improve that ",    " improve it ",
    " polish this ",       " polish that ",      " polish it ",       " shorten this ",
    " shorten that ",      " shorten it ",       " summarize this ",  " summarize that ",
    " summarize it ",      " translate this ",   " translate that ",  " translate it ",
    " fix this ",          " fix that ",         " fix it ",
};

TavrinAssistantSelectionStatus wireStatus(SelectionStatus status) {
  switch (status) {
    case SelectionStatus::confirmed:
      return TavrinAssistantSelectionStatus::confirmed;
    case SelectionStatus::missing:
      return TavrinAssistantSelectionStatus::missing;
    case SelectionStatus::tooLarge:
      return TavrinAssistantSelectionStatus::tooLarge;
    case SelectionStatus::captureFailed:
    case SelectionStatus::secureInputBlocked:
      break;
  }
  return TavrinAssistantSelectionStatus::captureFailed;
}

// The fields of the fingerprint, each framed so that no two field lists share bytes.
class FingerprintInput {
 public:
  void text(std::string_view value) {
    number(static_cast<std::int64_t>(value.size()));
    bytes_.append(value);
  }
  void optionalText(const std::optional<std::string>& value) {
    flag(value.has_value());
    if (value) text(*value);
  }
  void optionalNumber(const std::optional<std::int64_t>& value) {
    flag(value.has_value());
    if (value) number(*value);
  }
  void number(std::int64_t value) {
    for (int i = 0; i < 8; ++i)
      bytes_.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xff));
  }
  void flag(bool value) { bytes_.push_back(value ? 1 : 0); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

const SipHashKey& processFingerprintKey() {
  static const SipHashKey key = [] {
    SipHashKey drawn{};
    const auto bytes = foundation::SystemRandomSource::shared().bytes(16);
    std::memcpy(drawn.data(), bytes.data(), 16);
    return drawn;
  }();
  return key;
}

backend::TavrinAskDraftRequest withSettings(backend::TavrinAskDraftRequest request,
                                            std::vector<backend::TavrinAskDraftVersion> previousDrafts,
                                            AskRequestSettings& settings) {
  request.contractVersion = std::string(kAskContractVersion);
  request.turnId = std::move(settings.turnId);
  if (!previousDrafts.empty()) request.previousDrafts = std::move(previousDrafts);
  request.vocabulary = std::move(settings.vocabulary);
  request.diagnostics = settings.diagnostics;
  return request;
}

}  // namespace

std::string_view selectionStatusRawValue(SelectionStatus status) {
  switch (status) {
    case SelectionStatus::confirmed:
      return "confirmed";
    case SelectionStatus::missing:
      return "missing";
    case SelectionStatus::tooLarge:
      return "tooLarge";
    case SelectionStatus::captureFailed:
      return "captureFailed";
    case SelectionStatus::secureInputBlocked:
      break;
  }
  return "secureInputBlocked";
}

backend::TavrinAskDraftRequest makeAskDraftRequest(std::string utterance,
                                                   const std::optional<cleanup::DictationContext>& context,
                                                   SelectionStatus status,
                                                   std::vector<backend::TavrinAskDraftVersion> previousDrafts,
                                                   AskRequestSettings settings) {
  backend::TavrinAskDraftRequest request;
  request.utterance = std::move(utterance);
  if (context) {
    backend::TavrinAssistantRunContext runContext;
    runContext.appBundleId = context->appBundleID;
    runContext.appName = context->appName;
    runContext.appCategory = std::string(cleanup::rawValue(context->appCategory));
    runContext.windowTitle = context->windowTitle;
    runContext.url = context->url;
    runContext.selectedText = context->selectedText;
    runContext.selectedTextOriginalLength = context->selectedTextOriginalLength;
    runContext.selectedTextIncludedLength = context->selectedTextIncludedLength;
    if (context->selectedTextTruncated) runContext.selectedTextTruncated = true;
    runContext.selectionStatus = wireStatus(status);
    runContext.focusedFieldText = context->fieldText;
    runContext.contextFingerprint = askContextFingerprint(context, status);
    request.context = std::move(runContext);
  }
  backend::TavrinAssistantRunCapabilities capabilities;
  capabilities.canReplaceSelection = status == SelectionStatus::confirmed;
  capabilities.canAttemptCursorInsert = true;
  capabilities.hasCapturedPasteTarget = settings.hasCapturedPasteTarget;
  capabilities.canShowCard = true;
  capabilities.canSpeak = false;
  capabilities.canCaptureScreenshot = false;
  capabilities.timeZone = settings.timeZone;
  capabilities.currentDateTime = settings.currentDateTime;
  capabilities.supportsAnswerMarkdown = true;
  request.capabilities = std::move(capabilities);
  return withSettings(std::move(request), std::move(previousDrafts), settings);
}

backend::TavrinAskDraftRequest makeAskDraftPayload(std::string utterance,
                                                   const backend::TavrinAskDraftRequest& initialRequest,
                                                   std::vector<backend::TavrinAskDraftVersion> previousDrafts,
                                                   AskRequestSettings settings) {
  backend::TavrinAskDraftRequest request;
  request.utterance = std::move(utterance);
  request.context = initialRequest.context;
  request.capabilities = initialRequest.capabilities;
  return withSettings(std::move(request), std::move(previousDrafts), settings);
}

std::optional<VocabularyEntries> askVocabulary(
    bool dictionaryBoostingEnabled, const std::vector<library::CustomVocabulary::DictionaryEntry>& entries) {
  if (!dictionaryBoostingEnabled || entries.empty()) return std::nullopt;
  VocabularyEntries vocabulary;
  vocabulary.reserve(entries.size());
  for (const auto& entry : entries) vocabulary.push_back({entry.term, entry.description});
  return vocabulary;
}

std::optional<backend::TavrinAskDraftDiagnostics> askDraftDiagnostics(bool saveDebugBundles,
                                                                      bool uploadDebugTraces) {
  if (!saveDebugBundles || !uploadDebugTraces) return std::nullopt;
  return backend::TavrinAskDraftDiagnostics{true};
}

std::optional<std::string> askContextFingerprint(const std::optional<cleanup::DictationContext>& context,
                                                 SelectionStatus status) {
  return askContextFingerprint(context, status, processFingerprintKey());
}

std::optional<std::string> askContextFingerprint(const std::optional<cleanup::DictationContext>& context,
                                                 SelectionStatus status, const SipHashKey& key) {
  if (!context) return std::nullopt;
  FingerprintInput input;
  input.optionalText(context->appBundleID);
  input.optionalText(context->appName);
  input.text(cleanup::rawValue(context->appCategory));
  input.optionalText(context->windowTitle);
  input.optionalText(context->url);
  input.text(selectionStatusRawValue(status));
  switch (status) {
    case SelectionStatus::confirmed:
      input.optionalText(context->selectedText);
      break;
    case SelectionStatus::tooLarge:
      input.optionalText(context->selectedText);
      input.optionalNumber(context->selectedTextOriginalLength);
      input.optionalNumber(context->selectedTextIncludedLength);
      input.flag(context->selectedTextTruncated);
      break;
    case SelectionStatus::missing:
    case SelectionStatus::captureFailed:
    case SelectionStatus::secureInputBlocked:
      input.optionalText(context->fieldText ? std::optional<std::string>(
                                                  foundation::graphemePrefix(*context->fieldText, 1000))
                                            : std::nullopt);
      break;
  }
  return std::to_string(static_cast<std::int64_t>(sipHash24(key, input.bytes())));
}

std::string intentMatchingText(std::string_view text) {
  const std::string lower = foundation::lowercased(text);
  std::string result;
  std::string word;
  const auto endWord = [&] {
    if (word.empty()) return;
    if (!result.empty()) result.push_back(' ');
    result += word;
    word.clear();
  };
  for (const std::string_view character : foundation::graphemes(lower)) {
    if (foundation::isLetterOrNumber(character))
      word += character;
    else
      endWord();
  }
  endWord();
  return result;
}

bool refersToScreenContent(std::string_view utterance) {
  const std::string normalized = intentMatchingText(utterance);
  if (normalized.empty()) return false;
  for (std::string_view start : {"reply ", "respond ", "answer ", "write back"})
    if (normalized.starts_with(start)) return true;
  const std::string padded = " " + normalized + " ";
  for (const std::string_view phrase : kScreenReferencePhrases)
    if (padded.find(phrase) != std::string::npos) return true;
  return false;
}

bool selectionCoversFocusedField(const std::optional<cleanup::DictationContext>& context,
                                 SelectionStatus status) {
  if (status != SelectionStatus::confirmed || !context || !context->selectedText || !context->fieldText)
    return false;
  const std::string selection = foundation::collapsedWhitespace(*context->selectedText);
  if (foundation::graphemeCount(selection) < 80) return false;
  const std::string field = foundation::collapsedWhitespace(*context->fieldText);
  if (field.empty()) return false;
  return field.find(selection) != std::string::npos || selection.find(field) != std::string::npos;
}

bool askScreenshotRequired(const std::optional<cleanup::DictationContext>& context, SelectionStatus status,
                           std::string_view utterance) {
  if (!context || context->screenshot || !context->screenshotTarget) return false;
  if (selectionCoversFocusedField(context, status)) return false;
  if (status == SelectionStatus::confirmed && context->selectedText &&
      !foundation::trimmed(*context->selectedText).empty())
    return false;
  switch (context->appCategory) {
    case AppCategory::canvas:
    case AppCategory::email:
    case AppCategory::chatPersonal:
    case AppCategory::chatWork:
    case AppCategory::browser:
      return refersToScreenContent(utterance);
    default:
      return false;
  }
}

backend::TavrinAskDraftRequest askDraftRequestAttachingScreenshot(
    backend::TavrinAskDraftRequest request,
    const std::optional<cleanup::DictationContextScreenshot>& screenshot) {
  if (request.context) {
    request.context->screenshot.reset();
    if (screenshot) {
      request.context->screenshot = backend::TavrinAssistantScreenshot{
          screenshot->captureMode, screenshot->mediaType, screenshot->base64Data,
          screenshot->width,       screenshot->height,    screenshot->byteCount,
          screenshot->appBundleID, screenshot->appName,   screenshot->windowTitle};
    }
  }
  if (request.capabilities) request.capabilities->canCaptureScreenshot = true;
  return request;
}

}  // namespace tavrin::ask
