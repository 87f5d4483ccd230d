#include "backend/TavrinSyncStateStore.h"

namespace tavrin::backend {

TavrinSyncState TavrinSyncStateStore::loadLocked() const {
  const auto data = defaults_.data(storageKey_);
  if (!data) return {};
  try {
    return TavrinJSON::decoder.decode<TavrinSyncState>(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  } catch (const TavrinJSON::DecodingError&) {
    return {};
  }
}

void TavrinSyncStateStore::saveLocked(const TavrinSyncState& state) {
  std::string json;
  try {
    json = TavrinJSON::encoder.encode(state);
  } catch (const TavrinJSON::EncodingError&) {
    return;
  }
  defaults_.setObject(storageKey_, foundation::UserDefaultsData(json.begin(), json.end()));
}

TavrinSyncState TavrinSyncStateStore::load() const {
  std::lock_guard lock(mutex_);
  return loadLocked();
}

void TavrinSyncStateStore::save(const TavrinSyncState& state) {
  std::lock_guard lock(mutex_);
  saveLocked(state);
}

void TavrinSyncStateStore::clear() {
  std::lock_guard lock(mutex_);
  defaults_.remove(storageKey_);
}

void TavrinSyncStateStore::update(const std::function<void(TavrinSyncState&)>& change) {
  std::lock_guard lock(mutex_);
  TavrinSyncState state = loadLocked();
  change(state);
  saveLocked(state);
}

}  // namespace tavrin::backend
