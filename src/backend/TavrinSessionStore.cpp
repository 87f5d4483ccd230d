#include "backend/TavrinSessionStore.h"

#include "foundation/Sha256.h"

namespace tavrin::backend {

TavrinSessionStoreError TavrinSessionStoreError::unexpectedStatus(std::int32_t status) {
  return TavrinSessionStoreError(Code::unexpectedStatus, status,
                                 "Session keychain status " + std::to_string(status));
}

TavrinSessionStoreError TavrinSessionStoreError::encodingFailed() {
  return TavrinSessionStoreError(Code::encodingFailed, 0, "Session envelope could not be encoded");
}

TavrinSessionStoreError TavrinSessionStoreError::decodeFailed() {
  return TavrinSessionStoreError(Code::decodeFailed, 0, "Stored session envelope could not be decoded");
}

runtime::Task<std::optional<TavrinStoredSessionEnvelope>> InMemoryTavrinSessionStore::load() {
  std::lock_guard lock(mutex_);
  if (!envelope_) co_return std::nullopt;
  co_return TavrinStoredSessionEnvelope{*envelope_, TavrinStoredSessionSource::scoped};
}

runtime::Task<> InMemoryTavrinSessionStore::save(TavrinSessionEnvelope envelope) {
  std::lock_guard lock(mutex_);
  envelope_ = std::move(envelope);
  co_return;
}

runtime::Task<> InMemoryTavrinSessionStore::delete_() {
  std::lock_guard lock(mutex_);
  envelope_.reset();
  co_return;
}

runtime::Task<> InMemoryTavrinSessionStore::deleteLegacy() { co_return; }

TavrinSessionStore::TavrinSessionStore(const std::optional<TavrinAppConfig>& config,
                                       runtime::Executor& background, foundation::UnifiedLogSink& sink)
    : background_(background),
      keychain_(sink, kService),
      account_(config ? scopedAccountName(*config) : kLegacyAccount) {
  if (config) fallbackAccount_ = kLegacyAccount;
}

std::string TavrinSessionStore::scopedAccountName(const TavrinAppConfig& config) {
  const std::string joined = config.apiBaseURL + "\n" + config.cognitoIssuer + "\n" + config.cognitoClientID;
  return "primary." + foundation::sha256Hex(joined);
}

std::optional<TavrinSessionEnvelope> TavrinSessionStore::readEnvelope(const std::string& account) const {
  const auto state = keychain_.load(account);
  if (state.isMissing()) return std::nullopt;
  if (const auto status = state.status()) {
    if (*status == foundation::credential_status::kDecodeFailed)
      throw TavrinSessionStoreError::decodeFailed();
    throw TavrinSessionStoreError::unexpectedStatus(*status);
  }
  try {
    return TavrinJSON::decoder.decode<TavrinSessionEnvelope>(*state.secret());
  } catch (const TavrinJSON::DecodingError&) {
    throw TavrinSessionStoreError::decodeFailed();
  }
}

runtime::Task<std::optional<TavrinStoredSessionEnvelope>> TavrinSessionStore::load() {
  co_await runtime::switchTo(background_);
  if (auto envelope = readEnvelope(account_)) {
    co_return TavrinStoredSessionEnvelope{std::move(*envelope), TavrinStoredSessionSource::scoped};
  }
  if (!fallbackAccount_) co_return std::nullopt;
  if (auto envelope = readEnvelope(*fallbackAccount_)) {
    co_return TavrinStoredSessionEnvelope{std::move(*envelope), TavrinStoredSessionSource::legacyFallback};
  }
  co_return std::nullopt;
}

runtime::Task<> TavrinSessionStore::save(TavrinSessionEnvelope envelope) {
  co_await runtime::switchTo(background_);
  std::string json;
  try {
    json = TavrinJSON::encoder.encode(envelope);
  } catch (const TavrinJSON::EncodingError&) {
    throw TavrinSessionStoreError::encodingFailed();
  }
  try {
    keychain_.save(json, account_);
  } catch (const foundation::KeychainError& error) {
    if (error.code() == foundation::KeychainError::Code::encodingFailed) {
      throw TavrinSessionStoreError::encodingFailed();
    }
    throw TavrinSessionStoreError::unexpectedStatus(error.status());
  }
}

void TavrinSessionStore::deleteItem(const std::string& account) const {
  if (const auto status = keychain_.remove(account); status != 0) {
    throw TavrinSessionStoreError::unexpectedStatus(status);
  }
}

runtime::Task<> TavrinSessionStore::delete_() {
  co_await runtime::switchTo(background_);
  deleteItem(account_);
}

runtime::Task<> TavrinSessionStore::deleteLegacy() {
  co_await runtime::switchTo(background_);
  deleteItem(kLegacyAccount);
}

}  // namespace tavrin::backend
