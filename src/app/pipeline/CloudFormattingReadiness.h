#pragma once
// Whether the backend's formatting service can be asked for a dictation, decided once when
// the dictation's formatting begins. Plain value, any thread.

#include <optional>
#include <string_view>

namespace tavrin::app {

enum class CloudFormattingReadiness { offline, notConfigured, signInRequired, ready };

// The log's reason text; none for `ready`.
inline std::optional<std::string_view> cloudFormattingReadinessReason(CloudFormattingReadiness readiness) {
  switch (readiness) {
    case CloudFormattingReadiness::offline:
      return "offline";
    case CloudFormattingReadiness::notConfigured:
      return "not_configured";
    case CloudFormattingReadiness::signInRequired:
      return "sign_in_required";
    case CloudFormattingReadiness::ready:
      break;
  }
  return std::nullopt;
}

}  // namespace tavrin::app
