#include "foundation/CredentialStore.h"

namespace tavrin::foundation {

std::optional<std::string> CredentialState::secret() const {
  if (const auto* text = std::get_if<std::string>(&value_)) return *text;
  return std::nullopt;
}

std::optional<std::int32_t> CredentialState::status() const {
  if (const auto* refused = std::get_if<Unavailable>(&value_)) return refused->status;
  return std::nullopt;
}

std::string describe(const CredentialState& state) {
  if (state.isSaved()) return "saved";
  if (const auto status = state.status()) return "unavailable(" + std::to_string(*status) + ")";
  return "missing";
}

KeychainError KeychainError::unexpectedStatus(std::int32_t status) {
  return KeychainError(Code::unexpectedStatus, status,
                       "The keyring refused the operation (status " + std::to_string(status) + ").");
}

KeychainError KeychainError::encodingFailed() {
  return KeychainError(Code::encodingFailed, 0, "The secret could not be stored as UTF-8 text.");
}

std::optional<std::string> CredentialStore::loadIgnoringErrors(std::string_view key) noexcept {
  try {
    return load(key).secret();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tavrin::foundation
