#include "backend/TavrinSyncStateStore.h"

namespace tavrin::backend {

TavrinSyncState TavrinSyncStateStore::load() const {
  const auto data = defaults_.data(storageKey_);
  if (!data) return {};
  try {
    return TavrinJSON::decoder.decode<TavrinSyncState>(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  } catch (const TavrinJSON::DecodingError&) {
    return {};
  }
}

void TavrinSyncStateStore::save(const TavrinSyncState& state) {
  std::string json;
  try {
    json = TavrinJSON::encoder.encode(state);
  } catch (const TavrinJSON::EncodingError&) {
    return;
  }
  defaults_.setObject(storageKey_, foundation::UserDefaultsData(json.begin(), json.end()));
}

void TavrinSyncStateStore::clear() { defaults_.remove(storageKey_); }

}  // namespace tavrin::backend
