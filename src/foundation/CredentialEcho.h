#pragma once
// Servers often quote the credential they were sent in their error bodies. Error texts
// built from a response body pass through here first, so the request's own credential
// never reaches a message, a log or the screen. Pure; any thread.

#include <span>
#include <string>
#include <string_view>

namespace tavrin::foundation {

inline constexpr std::string_view kRedactedCredential = "<redacted>";

// `text` with every occurrence of each non-empty credential replaced by "<redacted>".
std::string withoutCredentials(std::string_view text, std::span<const std::string> credentials);

}  // namespace tavrin::foundation
