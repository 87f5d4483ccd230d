#include "foundation/CredentialEcho.h"

#include <array>
#include <vector>

#include "foundation/EscapedOccurrences.h"
#include "foundation/UnicodeText.h"

namespace tavrin::foundation {
namespace {

// The characters of keys and tokens.
bool isTokenCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~' || c == '+' || c == '/' || c == '=';
}

bool isSecretShaped(std::string_view token) {
  // Prefixes of providers' API keys; the rest must be long enough to be a key.
  static constexpr std::array<std::string_view, 12> kKeyPrefixes{
      "sk-", "sk_", "pk_", "rk_", "gsk_", "xai-", "AIza", "ghp_", "csk-", "fw_", "pplx-", "hf_"};
  for (const auto prefix : kKeyPrefixes)
    if (token.starts_with(prefix) && token.size() >= prefix.size() + 16) return true;
  // A signed token: three base64url parts, the first an encoded JSON object.
  if (token.starts_with("eyJ") && token.size() >= 20) {
    const auto first = token.find('.');
    return first != std::string_view::npos && token.find('.', first + 1) != std::string_view::npos;
  }
  return false;
}

bool endsWithSchemeWord(std::string_view before) {
  while (!before.empty() && (before.back() == ' ' || before.back() == '\t')) before.remove_suffix(1);
  for (const std::string_view scheme : {"Bearer", "bearer", "Basic", "basic", "Token", "token"}) {
    if (!before.ends_with(scheme)) continue;
    const auto start = before.size() - scheme.size();
    if (start == 0 || !isTokenCharacter(before[start - 1])) return true;
  }
  return false;
}

}  // namespace

std::string withoutSecrets(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (!isTokenCharacter(text[at])) {
      result.push_back(text[at++]);
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && isTokenCharacter(text[end])) ++end;
    // A sentence's full stops are not the key's; they are copied after it, never read again.
    std::size_t tokenEnd = end;
    while (tokenEnd > at + 1 && text[tokenEnd - 1] == '.') --tokenEnd;
    const std::string_view token = text.substr(at, tokenEnd - at);
    // Only the text since the last token is looked at for the scheme word: linear time.
    const bool afterScheme =
        token.size() >= 8 &&
        endsWithSchemeWord(std::string_view(result).substr(result.size() > 16 ? result.size() - 16 : 0));
    if (afterScheme || isSecretShaped(token)) {
      result.append(kRedactedCredential);
    } else {
      result.append(token);
    }
    result.append(text.substr(tokenEnd, end - tokenEnd));
    at = end;
  }
  return result;
}

std::string withoutCredentials(std::string_view text, std::span<const std::string> credentials) {
  std::string result;
  std::size_t from = 0;
  for (const auto& span : escapedOccurrences(text, credentials)) {
    result.append(text.substr(from, span.begin - from)).append(kRedactedCredential);
    from = span.end;
  }
  result.append(text.substr(from));
  return result;
}

std::string shownHostText(std::string_view text, std::span<const std::string> credentials) {
  return shownHostValue(withoutSecrets(withoutCredentials(text, credentials)));
}

std::string withoutSavedSecrets(std::string_view text, std::span<const std::string> savedSecrets) {
  std::vector<std::string> longEnough;
  for (const auto& secret : savedSecrets)
    if (secret.size() >= kShortestScrubbedSecret) longEnough.push_back(secret);
  return withoutSecrets(withoutCredentials(text, longEnough));
}

}  // namespace tavrin::foundation
