#pragma once
// The credential store of a normal run: generic-password items in the desktop keyring
// (Secret Service: GNOME Keyring, KWallet) with the fixed service "com.quorral.tavrin" and
// the key as account. It never prompts and never unlocks: a locked or absent keyring reads
// as `unavailable`. Messages go to the system log, category "keychain"; secrets never do.
// Synchronous on the calling thread, but each operation gives up after `kKeychainCallTimeLimit`
// with the time-out status; any thread.

#include "foundation/CredentialStore.h"
#include "foundation/UnifiedLog.h"

#include <chrono>
#include <string>

namespace tavrin::foundation {

inline constexpr const char* kCredentialService = "com.quorral.tavrin";
// How long one keyring operation may wait for the Secret Service.
inline constexpr std::chrono::milliseconds kKeychainCallTimeLimit{2000};

// The thin layer over the Secret Service; one item per service and account. A save replaces
// every item of its account; a delete removes them all; a load reads the newest and
// removes the others.
class KeychainHelper {
 public:
  explicit KeychainHelper(UnifiedLogSink& sink = systemUnifiedLog(), std::string service = kCredentialService,
                          std::chrono::milliseconds callTimeLimit = kKeychainCallTimeLimit)
      : logger_("keychain", sink), service_(std::move(service)), callTimeLimit_(callTimeLimit) {}

  CredentialState load(std::string_view account) const;
  // Throws `KeychainError`; the item is unchanged after a failed save.
  void save(std::string_view secret, std::string_view account) const;
  // 0 when the item is gone (or never existed), else the status of the refusal (a
  // locked item, no Secret Service).
  std::int32_t remove(std::string_view account) const;

 private:
  UnifiedLogger logger_;
  std::string service_;
  std::chrono::milliseconds callTimeLimit_;
};

class SystemCredentialStore final : public CredentialStore {
 public:
  explicit SystemCredentialStore(UnifiedLogSink& sink = systemUnifiedLog()) : helper_(sink) {}

  // The process-wide instance of a normal run.
  static SystemCredentialStore& shared();

  CredentialState load(std::string_view key) override { return helper_.load(key); }
  void save(std::string_view secret, std::string_view key) override { helper_.save(secret, key); }
  void remove(std::string_view key) override { static_cast<void>(helper_.remove(key)); }

 private:
  KeychainHelper helper_;
};

}  // namespace tavrin::foundation
