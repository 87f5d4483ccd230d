#include "insertion/PasteRecords.h"

#include <cinttypes>
#include <cstdio>

#include "foundation/UnicodeText.h"
#include "insertion/ClipboardManager.h"

namespace tavrin::insertion {

namespace {

constexpr size_t kShortTextLimit = 1000;
constexpr size_t kItalicSnippetLimit = 4;

std::string boolText(bool value) { return value ? "true" : "false"; }

std::string countText(size_t count) { return std::to_string(count); }

// Decodes the first scalar of a UTF-8 character; ill-formed bytes give U+FFFD.
char32_t firstScalar(std::string_view character) {
  auto byte = static_cast<unsigned char>(character[0]);
  if (byte < 0x80) return byte;
  int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
  if (character.size() <= static_cast<size_t>(extra)) return U'\uFFFD';
  char32_t scalar = byte & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) scalar = (scalar << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
  return scalar;
}

bool isLineBreakScalar(char32_t scalar) {
  return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

void addItalicMetadata(Metadata& metadata, std::string_view text, const std::vector<ItalicSpan>& spans) {
  cleanup::StyledText styled(std::string(text), spans);
  metadata["italicSpanCount"] = countText(spans.size());
  metadata["italicSpanRanges"] = styled.italicSpanRangeSummary();
  metadata["italicSpanSnippets"] = styled.italicSpanPreview(kItalicSnippetLimit);
}

}  // namespace

std::string categoryText(const std::optional<AppCategory>& category) {
  return category ? std::string(cleanup::rawValue(*category)) : "nil";
}

bool containsLineBreak(std::string_view text) {
  for (std::string_view character : foundation::graphemes(text)) {
    if (isLineBreakScalar(firstScalar(character))) return true;
  }
  return false;
}

FallbackRoute chooseFallbackRoute(std::string_view text, std::optional<AppCategory> category) {
  FallbackRoute route;
  route.containsNewline = containsLineBreak(text);
  route.containsTab = text.find('\t') != std::string_view::npos;
  bool structured = route.containsNewline || route.containsTab;
  if (structured) {
    route.reason = category == AppCategory::terminal ? FallbackRouteReason::terminal
                                                     : FallbackRouteReason::structuredText;
  } else if (category == AppCategory::browser) {
    route.reason = FallbackRouteReason::browser;
  } else {
    route.reason = foundation::graphemeCount(text) > kShortTextLimit ? FallbackRouteReason::longPlainText
                                                                     : FallbackRouteReason::shortPlainText;
  }
  route.transport = InsertionTransport::cmdv;
  return route;
}

SurfaceSignature makeSurfaceSignature(FallbackRouteReason reason, std::optional<AppCategory> category,
                                      const std::optional<std::string>& bundleID,
                                      const std::optional<PasteTarget>& target) {
  std::string categoryName = category ? std::string(cleanup::rawValue(*category)) : "unknown";
  SurfaceSignature signature;
  signature.appIdentifier = bundleID ? *bundleID : "category:" + categoryName;
  signature.appCategory = categoryName;
  signature.routeReason = rawText(reason);
  signature.role = target && target->role ? *target->role : "unknown";
  signature.subrole = target && target->subrole ? *target->subrole : "unknown";
  signature.hasValueAttribute = target && target->hasValueAttribute;
  signature.hasSelectedRangeAttribute = target && target->hasSelectedRangeAttribute;
  return signature;
}

std::string SurfaceSignature::canonicalKey() const {
  return appIdentifier + "|" + appCategory + "|" + routeReason + "|" + role + "|" + subrole +
         "|value:" + (hasValueAttribute ? "1" : "0") + "|range:" + (hasSelectedRangeAttribute ? "1" : "0");
}

ClipboardProfile chooseClipboardProfile(std::string_view text, const std::vector<ItalicSpan>& spans,
                                        std::optional<AppCategory> category) {
  if (!spans.empty()) return ClipboardProfile::richParagraphs;
  if (!category || !containsLineBreak(text)) return ClipboardProfile::plainTextOnly;
  switch (*category) {
    case AppCategory::browser:
    case AppCategory::notes:
    case AppCategory::docs:
    case AppCategory::email:
    case AppCategory::chatPersonal:
    case AppCategory::chatWork:
      return ClipboardProfile::richParagraphs;
    default:
      return ClipboardProfile::plainTextOnly;
  }
}

uint64_t fnv1a64(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (char byte : text) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string surfaceSignatureHash(const SurfaceSignature& signature) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016" PRIx64, fnv1a64(signature.canonicalKey()));
  return digits;
}

Metadata PasteTarget::diagnosticMetadata() const {
  Metadata metadata{
      {"capturedPID", std::to_string(pid)},
      {"targetRole", role.value_or("nil")},
      {"targetSubrole", subrole.value_or("nil")},
      {"targetHasValueAttribute", boolText(hasValueAttribute)},
      {"targetHasSelectedRangeAttribute", boolText(hasSelectedRangeAttribute)},
      {"targetValueLength", countText(value ? foundation::graphemeCount(*value) : 0)},
      {"targetSelectedRangeAvailable", boolText(selectedRange.has_value())},
      {"targetAppCategory", categoryText(appCategory)},
  };
  if (appBundleID) metadata["targetAppBundleID"] = *appBundleID;
  if (windowID != 0) metadata["capturedWindowID"] = std::to_string(windowID);
  if (selectedRange) {
    metadata["targetSelectedRangeLocation"] = std::to_string(selectedRange->location);
    metadata["targetSelectedRangeLength"] = std::to_string(selectedRange->length);
  }
  return metadata;
}

Metadata surfaceDiagnosticMetadata(const SurfaceSignature& signature, int64_t hardFailureStreak) {
  return {{"surfaceSignatureHash", surfaceSignatureHash(signature)},
          {"hardFailureStreak", std::to_string(hardFailureStreak)}};
}

Metadata routeDiagnosticMetadata(const FallbackRoute& route, std::string_view text,
                                 const std::vector<ItalicSpan>& spans, std::optional<AppCategory> category,
                                 const std::optional<std::string>& bundleID) {
  Metadata metadata{
      {"routeReason", rawText(route.reason)},
      {"transport", rawText(route.transport)},
      {"appCategory", categoryText(category)},
      {"containsNewline", boolText(route.containsNewline)},
      {"containsTab", boolText(route.containsTab)},
      {"textLength", countText(foundation::graphemeCount(text))},
  };
  addItalicMetadata(metadata, text, spans);
  if (bundleID) metadata["appBundleID"] = *bundleID;
  return metadata;
}

Metadata clipboardDiagnosticMetadata(const ClipboardPayload& payload, ClipboardProfile profile,
                                     std::string_view text, const std::vector<ItalicSpan>& spans,
                                     std::optional<AppCategory> category) {
  Metadata metadata{
      {"clipboardProfile", rawText(profile)},
      {"clipboardFormats", payload.formatSummary()},
      {"textLength", countText(foundation::graphemeCount(text))},
      {"containsNewline", boolText(containsLineBreak(text))},
      {"appCategory", categoryText(category)},
      {"htmlBytes", countText(payload.htmlData ? payload.htmlData->size() : 0)},
      {"rtfBytes", countText(payload.rtfData ? payload.rtfData->size() : 0)},
  };
  addItalicMetadata(metadata, text, spans);
  return metadata;
}

void mergeMetadata(Metadata& into, const Metadata& from) {
  for (const auto& [key, value] : from) into.insert_or_assign(key, value);
}

}  // namespace tavrin::insertion
