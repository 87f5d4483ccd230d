#pragma once
// Protects the stretches of a transcript a language model must not rewrite (e-mail and
// web addresses, IPv4 addresses, phone numbers, postal codes, house numbers, digit
// runs), written or still spoken as words, behind numbered placeholders
// "[[TAVRIN_<KIND>_<n>]]", and keeps their written forms to put back afterwards.
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/JsonEnum.h"

namespace tavrin::cleanup::StructuredSpanGuard {

enum class SpanKind { phone, email, url, ip, postalCode, addressNumber, digitSequence };

TAVRIN_JSON_ENUM(SpanKind, phone, email, url, ip, postalCode, addressNumber, digitSequence)

// The kind's name in log metadata.
inline std::string_view rawValue(SpanKind kind) { return foundation::wireValue(kind); }
// The kind's name inside placeholders: the raw value upper-cased.
std::string placeholderKindName(SpanKind kind);

// A range in UTF-16 code units.
struct Utf16Range {
  int64_t location = 0;
  int64_t length = 0;
  bool operator==(const Utf16Range&) const = default;
};

struct GuardPlan {
  struct PlaceholderEntry {
    std::string placeholder;
    std::string formatted;
    std::string rawText;
    SpanKind kind = SpanKind::digitSequence;
    Utf16Range originalRange;
    bool operator==(const PlaceholderEntry&) const = default;
  };

  std::string originalText;
  std::string shieldedText;
  std::vector<PlaceholderEntry> entries;  // in order of position
  bool shouldBypassLLM = false;
  bool operator==(const GuardPlan&) const = default;
};

// Either a plan with at least one entry, or passthrough (nothing to protect).
struct Passthrough {
  bool operator==(const Passthrough&) const = default;
};
using GuardResult = std::variant<Passthrough, GuardPlan>;

// Runs every enabled detector (all kinds when `enabledKinds` is absent) and protects
// the spans found.
GuardResult apply(std::string_view text,
                  const std::optional<std::set<SpanKind>>& enabledKinds = std::nullopt);

// The text that replaces an entry's placeholder when no model formatted the text: its
// written form, plus the trailing punctuation its spoken form swallowed.
std::string replacementText(const GuardPlan::PlaceholderEntry& entry);
std::vector<std::pair<std::string, std::string>> replacementPairs(
    const std::vector<GuardPlan::PlaceholderEntry>& entries);

// True when the shielded text holds nothing but placeholders and filler, or is a
// short street address.
bool shouldBypassLLM(std::string_view shieldedText, const std::vector<GuardPlan::PlaceholderEntry>& entries);

}  // namespace tavrin::cleanup::StructuredSpanGuard
