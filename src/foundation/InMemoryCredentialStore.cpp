#include "foundation/InMemoryCredentialStore.h"

namespace tavrin::foundation {

CredentialState InMemoryCredentialStore::load(std::string_view key) {
  std::lock_guard guard(lock_);
  const auto found = values_.find(key);
  return found == values_.end() ? CredentialState::missing() : CredentialState::saved(found->second);
}

void InMemoryCredentialStore::save(std::string_view secret, std::string_view key) {
  std::lock_guard guard(lock_);
  values_.insert_or_assign(std::string(key), std::string(secret));
}

void InMemoryCredentialStore::remove(std::string_view key) {
  std::lock_guard guard(lock_);
  if (const auto found = values_.find(key); found != values_.end()) values_.erase(found);
}

}  // namespace tavrin::foundation
