#pragma once
// The session envelope in the desktop keyring: one secret item under the service
// "com.quorral.tavrin.account" whose account names the backend configuration
// ("primary." and the SHA-256 of base URL, issuer and client id), with the unscoped
// item "primary" of earlier versions read as a fallback only. Never prompts and never
// unlocks: a locked keyring is reported as a status. Keyring calls run on the
// background executor, never on the caller's.

#include <optional>
#include <string>

#include "backend/TavrinAppConfig.h"
#include "backend/TavrinSessionStoring.h"
#include "foundation/SystemCredentialStore.h"
#include "runtime/Executor.h"

namespace tavrin::backend {

class TavrinSessionStore final : public TavrinSessionStoring {
 public:
  static constexpr const char* kService = "com.quorral.tavrin.account";
  static constexpr const char* kLegacyAccount = "primary";

  // Touches no keyring.
  TavrinSessionStore(const std::optional<TavrinAppConfig>& config, runtime::Executor& background,
                     foundation::UnifiedLogSink& sink = foundation::systemUnifiedLog());

  // "primary." and 64 lower-case hexadecimal digits.
  static std::string scopedAccountName(const TavrinAppConfig& config);

  const std::string& account() const { return account_; }
  const std::optional<std::string>& fallbackAccount() const { return fallbackAccount_; }

  runtime::Task<std::optional<TavrinStoredSessionEnvelope>> load() override;
  runtime::Task<> save(TavrinSessionEnvelope envelope) override;
  runtime::Task<> delete_() override;
  runtime::Task<> deleteLegacy() override;

 private:
  std::optional<TavrinSessionEnvelope> readEnvelope(const std::string& account) const;
  void deleteItem(const std::string& account) const;

  runtime::Executor& background_;
  foundation::KeychainHelper keychain_;
  std::string account_;
  std::optional<std::string> fallbackAccount_;
};

}  // namespace tavrin::backend
