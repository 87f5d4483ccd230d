#pragma once
// How the app state keeps the signed-in account's session envelope across launches:
// the store interface, what a load returns (the envelope and which item it came from),
// the store's error, and the in-memory store for runs that must not touch the keyring.
// The store only stores: it never judges, refreshes or copies a session. Operations are
// tasks that resume the caller on its own executor; stores are safe from any thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "backend/TavrinSessionEnvelope.h"
#include "foundation/CredentialStore.h"
#include "runtime/Task.h"

namespace tavrin::backend {

enum class TavrinStoredSessionSource {
  // Read from the item of the current configuration (always so in memory).
  scoped,
  // Read from the unscoped item of earlier versions because the scoped one held nothing.
  legacyFallback,
};

struct TavrinStoredSessionEnvelope {
  TavrinSessionEnvelope envelope;
  TavrinStoredSessionSource source = TavrinStoredSessionSource::scoped;
  bool operator==(const TavrinStoredSessionEnvelope&) const = default;
};

// Carries no user-facing text: callers phrase their own messages.
class TavrinSessionStoreError : public std::runtime_error {
 public:
  enum class Code { unexpectedStatus, encodingFailed, decodeFailed };

  // The statuses that `unexpectedStatus` carries on this desktop, the keyring's status
  // unchanged: a locked collection or item (the store never prompts or unlocks), no
  // Secret Service on the session bus, a service that did not answer in time, any other
  // refusal.
  static constexpr std::int32_t kInteractionNotAllowed =
      foundation::credential_status::kInteractionNotAllowed;
  static constexpr std::int32_t kNoSecretService = foundation::credential_status::kNotAvailable;
  static constexpr std::int32_t kTimedOut = foundation::credential_status::kTimedOut;
  static constexpr std::int32_t kInternalError = foundation::credential_status::kInternalError;

  static TavrinSessionStoreError unexpectedStatus(std::int32_t status);
  static TavrinSessionStoreError encodingFailed();
  static TavrinSessionStoreError decodeFailed();

  Code code() const { return code_; }
  // The status of `unexpectedStatus`, else 0.
  std::int32_t status() const { return status_; }

  bool operator==(const TavrinSessionStoreError& other) const {
    return code_ == other.code_ && status_ == other.status_;
  }

 private:
  TavrinSessionStoreError(Code code, std::int32_t status, const std::string& what)
      : std::runtime_error(what), code_(code), status_(status) {}
  Code code_;
  std::int32_t status_;
};

class TavrinSessionStoring {
 public:
  virtual ~TavrinSessionStoring() = default;
  // The stored envelope, or none when no item exists. Throws TavrinSessionStoreError.
  virtual runtime::Task<std::optional<TavrinStoredSessionEnvelope>> load() = 0;
  // Replaces the scoped item. Throws TavrinSessionStoreError; a failed save leaves the
  // previous item unchanged.
  virtual runtime::Task<> save(TavrinSessionEnvelope envelope) = 0;
  // Removes the scoped item; a missing item is success. Throws TavrinSessionStoreError
  // when the keyring refuses, so a sign-out never believes a session gone that stays.
  virtual runtime::Task<> delete_() = 0;
  // Removes the unscoped item of earlier versions, with the same reporting.
  virtual runtime::Task<> deleteLegacy() = 0;
};

class InMemoryTavrinSessionStore final : public TavrinSessionStoring {
 public:
  runtime::Task<std::optional<TavrinStoredSessionEnvelope>> load() override;
  runtime::Task<> save(TavrinSessionEnvelope envelope) override;
  runtime::Task<> delete_() override;
  // Memory holds no item of earlier versions.
  runtime::Task<> deleteLegacy() override;

 private:
  std::mutex mutex_;
  std::optional<TavrinSessionEnvelope> envelope_;  // guarded by mutex_
};

}  // namespace tavrin::backend
