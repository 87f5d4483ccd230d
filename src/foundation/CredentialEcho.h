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

// `text` with every occurrence of each non-empty credential replaced by "<redacted>", as it
// stands, JSON-escaped (a server's JSON body, a log record quoting it), percent-encoded (an
// address) or with controls or invisible marks put inside; overlapping occurrences of several
// credentials go as one.
std::string withoutCredentials(std::string_view text, std::span<const std::string> credentials);

// `text` with everything shaped like a secret replaced by "<redacted>", for texts whose
// credentials we do not know (a server quoting someone's key, an error stored or
// exported): the token after "Bearer" or "Basic", API keys by their prefixes ("sk-",
// "gsk_", "xai-", "AIza", ...) and signed tokens ("eyJ...x.y"). Time linear in the text.
std::string withoutSecrets(std::string_view text);

// What a host wrote (an error body's message, a refused redirect's address), as a message
// shows it or a record keeps it: the request's credentials in every form above, and whatever
// looks like a key, go from the whole text first, so that no cut leaves a part of one; then it
// is bounded and escaped as shownHostValue does.
std::string shownHostText(std::string_view text, std::span<const std::string> credentials);

// Saved keys and tokens shorter than this are not looked for: replacing every "1234" of a
// bundle would hide what it is for, and a key that short guards little.
inline constexpr std::size_t kShortestScrubbedSecret = 8;

// `text` for a bundle or summary that leaves the app: the user's own saved keys and tokens
// replaced by value wherever they stand, in any escaped form of a JSON file (shapes cannot
// know a key of any form), and then whatever looks like a key. Time linear in the text for
// each secret.
std::string withoutSavedSecrets(std::string_view text, std::span<const std::string> savedSecrets);

}  // namespace tavrin::foundation
