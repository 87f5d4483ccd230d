#pragma once
// Secrets by key (the formatting providers' API keys): the store interface, the outcome
// of a read, and the error of a failed save. The system store keeps them in the desktop
// keyring (Secret Service); sandboxes and tests use the in-memory store. Every operation
// is synchronous on the calling thread; implementations are safe from any thread.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace tavrin::foundation {

// The statuses of an unavailable keyring, one per cause. Readers tell "never stored"
// (`missing`) from "the keyring would not answer" (`unavailable` with one of these).
namespace credential_status {
inline constexpr std::int32_t kItemNotFound = -25300;
// The stored secret is not UTF-8 text.
inline constexpr std::int32_t kDecodeFailed = -26275;
// The keyring is locked; we never unlock it or prompt the user.
inline constexpr std::int32_t kInteractionNotAllowed = -25308;
// No Secret Service answers on the session bus (or there is no session bus).
inline constexpr std::int32_t kNotAvailable = -25291;
// The Secret Service did not answer in time.
inline constexpr std::int32_t kTimedOut = -25320;
// Any other refusal of the Secret Service.
inline constexpr std::int32_t kInternalError = -26276;
}  // namespace credential_status

class CredentialState {
 public:
  struct Unavailable {
    std::int32_t status = 0;
    bool operator==(const Unavailable&) const = default;
  };

  static CredentialState saved(std::string secret) { return CredentialState{std::move(secret)}; }
  static CredentialState unavailable(std::int32_t status) { return CredentialState{Unavailable{status}}; }
  static CredentialState missing() { return CredentialState{std::monostate{}}; }

  bool isSaved() const { return std::holds_alternative<std::string>(value_); }
  bool isUnavailable() const { return std::holds_alternative<Unavailable>(value_); }
  bool isMissing() const { return std::holds_alternative<std::monostate>(value_); }
  // The secret of a `saved` state, else none.
  std::optional<std::string> secret() const;
  // The status of an `unavailable` state, else none.
  std::optional<std::int32_t> status() const;

  bool operator==(const CredentialState&) const = default;

 private:
  using Value = std::variant<std::monostate, std::string, Unavailable>;
  explicit CredentialState(Value value) : value_(std::move(value)) {}
  Value value_;
};

std::string describe(const CredentialState& state);

class KeychainError : public std::runtime_error {
 public:
  enum class Code { unexpectedStatus, encodingFailed };

  static KeychainError unexpectedStatus(std::int32_t status);
  static KeychainError encodingFailed();

  Code code() const { return code_; }
  // The keyring's status for `unexpectedStatus`, else 0.
  std::int32_t status() const { return status_; }

 private:
  KeychainError(Code code, std::int32_t status, const std::string& what)
      : std::runtime_error(what), code_(code), status_(status) {}
  Code code_;
  std::int32_t status_;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Never throws and never prompts.
  virtual CredentialState load(std::string_view key) = 0;
  // Stores the secret under the key, replacing an earlier one. Throws `KeychainError`.
  virtual void save(std::string_view secret, std::string_view key) = 0;
  // Removes the key; a missing key counts as success. Reports nothing.
  virtual void remove(std::string_view key) = 0;

  // The saved secret, or none for a missing, unreadable or failing read alike.
  std::optional<std::string> loadIgnoringErrors(std::string_view key) noexcept;
};

}  // namespace tavrin::foundation
