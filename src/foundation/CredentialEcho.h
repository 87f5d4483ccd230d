#pragma once
// Servers often quote the credential they were sent in their error bodies. Error texts
// built from a response body pass through here first, so the request's own credential
// never reaches a message, a log or the screen; texts that are logged, stored or exported
// also lose whatever looks like a key. Pure; any thread.

#include <span>
#include <string>
#include <string_view>

namespace tavrin::foundation {

inline constexpr std::string_view kRedactedCredential = "<redacted>";

// `text` with every occurrence of each non-empty credential replaced by "<redacted>".
std::string withoutCredentials(std::string_view text, std::span<const std::string> credentials);

// `text` with everything shaped like a secret replaced by "<redacted>", for texts whose
// credentials we do not know (a server quoting someone's key, an error stored or
// exported): the token after "Bearer" or "Basic", API keys by their prefixes ("sk-",
// "gsk_", "xai-", "AIza", ...) and signed tokens ("eyJ...x.y"). Time linear in the text.
std::string withoutSecrets(std::string_view text);

}  // namespace tavrin::foundation
