#pragma once
// A credential store that keeps secrets in a locked map for the life of the object:
// the store of sandboxed environments and tests. Any thread.

#include <map>
#include <mutex>
#include <string>

#include "foundation/CredentialStore.h"

namespace tavrin::foundation {

class InMemoryCredentialStore final : public CredentialStore {
 public:
  CredentialState load(std::string_view key) override;
  void save(std::string_view secret, std::string_view key) override;
  void remove(std::string_view key) override;

 private:
  std::mutex lock_;
  std::map<std::string, std::string, std::less<>> values_;  // guarded by lock_
};

}  // namespace tavrin::foundation
