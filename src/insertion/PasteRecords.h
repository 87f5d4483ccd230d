#pragma once
// The values the text paster passes between its flows (captured target, surface
// signature and its stored record, route, outcome, verification) with their exact
// string forms, and the pure decisions and log-metadata builders on them. Any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/AppCategory.h"
#include "cleanup/StyledText.h"
#include "foundation/JsonCoding.h"
#include "insertion/InsertionAccessibility.h"

namespace tavrin::insertion {

using cleanup::AppCategory;
using cleanup::ItalicSpan;
using Metadata = std::map<std::string, std::string>;

enum class SurfaceRestorePolicy { optimisticDelayedRestore, strictRetain };
TAVRIN_JSON_ENUM(SurfaceRestorePolicy, optimisticDelayedRestore, strictRetain)

enum class InsertionTransport { ax, keystroke, cmdv, blocked };
TAVRIN_JSON_ENUM(InsertionTransport, ax, keystroke, cmdv, blocked)

enum class InsertionResult { verified, unverified, clipboardOnly, failed, secureInputBlocked };
TAVRIN_JSON_ENUM(InsertionResult, verified, unverified, clipboardOnly, failed, secureInputBlocked)

enum class VerificationStatus { verified, changedMismatch, failed, unavailable, targetChanged };
TAVRIN_JSON_ENUM(VerificationStatus, verified, changedMismatch, failed, unavailable, targetChanged)

enum class FallbackRouteReason { terminal, structuredText, browser, shortPlainText, longPlainText };
TAVRIN_JSON_ENUM(FallbackRouteReason, terminal, structuredText, browser, shortPlainText, longPlainText)

enum class ClipboardProfile { plainTextOnly, richParagraphs };
TAVRIN_JSON_ENUM(ClipboardProfile, plainTextOnly, richParagraphs)

enum class ClipboardRestoreOutcome {
  untouched,
  restoredImmediate,
  restoredDelayed,
  restoreSkippedClipboardChanged,
  retainedForReliability,
  retainedForRecovery
};
TAVRIN_JSON_ENUM(ClipboardRestoreOutcome, untouched, restoredImmediate, restoredDelayed,
                 restoreSkippedClipboardChanged, retainedForReliability, retainedForRecovery)

enum class TargetedPasteFailureReason {
  targetMissing,
  targetStale,
  activationFailed,
  focusFailed,
  selectionRestoreFailed
};
TAVRIN_JSON_ENUM_WIRE(TargetedPasteFailureReason, (targetMissing, "target_missing"),
                      (targetStale, "target_stale"), (activationFailed, "activation_failed"),
                      (focusFailed, "focus_failed"), (selectionRestoreFailed, "selection_restore_failed"))

// The raw value of any of the enumerations above.
template <typename E>
std::string rawText(E value) {
  return std::string(foundation::wireValue(value));
}
std::string categoryText(const std::optional<AppCategory>& category);

// One focused text field as seen at one moment.
struct PasteTarget {
  int32_t pid = 0;
  ElementRef element;
  // The top-level window that had the keyboard; without an element (a program that exposes no
  // text field) the target is that window alone. 0 when not known.
  int64_t windowID = 0;
  std::optional<std::string> value;
  std::optional<Utf16Range> selectedRange;
  std::optional<std::string> role;
  std::optional<std::string> subrole;
  bool hasValueAttribute = false;
  bool hasSelectedRangeAttribute = false;
  std::optional<AppCategory> appCategory;
  std::optional<std::string> appBundleID;

  Metadata diagnosticMetadata() const;
};

// The kind of surface a clipboard paste went to.
struct SurfaceSignature {
  std::string appIdentifier;
  std::string appCategory;
  std::string routeReason;
  std::string role;
  std::string subrole;
  bool hasValueAttribute = false;
  bool hasSelectedRangeAttribute = false;

  bool operator==(const SurfaceSignature&) const = default;
  TAVRIN_JSON_FIELDS(SurfaceSignature, appIdentifier, appCategory, routeReason, role, subrole,
                     hasValueAttribute, hasSelectedRangeAttribute)

  // The fields joined by "|", the flags as "value:1|range:0": the policy store's key.
  std::string canonicalKey() const;
};

struct SurfacePolicyRecord {
  SurfaceRestorePolicy policy = SurfaceRestorePolicy::optimisticDelayedRestore;
  int64_t hardFailureStreak = 0;

  bool operator==(const SurfacePolicyRecord&) const = default;
  TAVRIN_JSON_FIELDS(SurfacePolicyRecord, policy, hardFailureStreak)
};

struct VerificationResult {
  VerificationStatus status = VerificationStatus::unavailable;
  std::optional<PasteTarget> currentSnapshot;
  Metadata metadata;
};

struct FallbackRoute {
  InsertionTransport transport = InsertionTransport::cmdv;
  FallbackRouteReason reason = FallbackRouteReason::shortPlainText;
  bool containsNewline = false;
  bool containsTab = false;
  bool operator==(const FallbackRoute&) const = default;
};

// What every paste returns.
struct PasteOutcome {
  InsertionResult result = InsertionResult::failed;
  InsertionTransport transport = InsertionTransport::cmdv;
  ClipboardRestoreOutcome clipboardRestore = ClipboardRestoreOutcome::untouched;
  std::optional<TargetedPasteFailureReason> targetedFailureReason;
  bool operator==(const PasteOutcome&) const = default;
};

struct ClipboardPayload;

// Whether any character of the text starts with a line break scalar (CR LF counts once).
bool containsLineBreak(std::string_view text);

FallbackRoute chooseFallbackRoute(std::string_view text, std::optional<AppCategory> category);
SurfaceSignature makeSurfaceSignature(FallbackRouteReason reason, std::optional<AppCategory> category,
                                      const std::optional<std::string>& bundleID,
                                      const std::optional<PasteTarget>& target);
ClipboardProfile chooseClipboardProfile(std::string_view text, const std::vector<ItalicSpan>& spans,
                                        std::optional<AppCategory> category);

// FNV-1a, 64 bits, over the UTF-8 bytes.
uint64_t fnv1a64(std::string_view text);
// The hash of a signature's canonical key as 16 lowercase hex digits.
std::string surfaceSignatureHash(const SurfaceSignature& signature);

Metadata surfaceDiagnosticMetadata(const SurfaceSignature& signature, int64_t hardFailureStreak);
Metadata routeDiagnosticMetadata(const FallbackRoute& route, std::string_view text,
                                 const std::vector<ItalicSpan>& spans, std::optional<AppCategory> category,
                                 const std::optional<std::string>& bundleID);
Metadata clipboardDiagnosticMetadata(const ClipboardPayload& payload, ClipboardProfile profile,
                                     std::string_view text, const std::vector<ItalicSpan>& spans,
                                     std::optional<AppCategory> category);

// Later keys replace earlier ones.
void mergeMetadata(Metadata& into, const Metadata& from);

}  // namespace tavrin::insertion
