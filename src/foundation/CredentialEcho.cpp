#include "foundation/CredentialEcho.h"

namespace tavrin::foundation {

std::string withoutCredentials(std::string_view text, std::span<const std::string> credentials) {
  std::string result(text);
  for (const auto& credential : credentials) {
    if (credential.empty()) continue;
    std::string replaced;
    std::size_t from = 0;
    for (auto at = result.find(credential); at != std::string::npos; at = result.find(credential, from)) {
      replaced.append(result, from, at - from).append(kRedactedCredential);
      from = at + credential.size();
    }
    if (from == 0) continue;
    replaced.append(result, from);
    result = std::move(replaced);
  }
  return result;
}

}  // namespace tavrin::foundation
