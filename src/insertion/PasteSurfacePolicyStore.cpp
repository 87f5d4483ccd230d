#include "insertion/PasteSurfacePolicyStore.h"

#include "foundation/JsonError.h"

namespace tavrin::insertion {

PasteSurfacePolicyStore::Records PasteSurfacePolicyStore::loadRecords() const {
  auto data = defaults_.data(storageKey_);
  if (!data) return {};
  try {
    return foundation::decodeJson<Records>(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  } catch (const foundation::JsonDecodingError&) {
    return {};
  }
}

void PasteSurfacePolicyStore::saveRecords(const Records& records) {
  std::string text = foundation::encodeJson(records);
  defaults_.setData(storageKey_, foundation::UserDefaultsData(text.begin(), text.end()));
}

SurfacePolicyRecord PasteSurfacePolicyStore::lookup(const SurfaceSignature& signature) {
  std::lock_guard guard(lock_);
  Records records = loadRecords();
  auto found = records.find(signature.canonicalKey());
  return found == records.end() ? SurfacePolicyRecord{} : found->second;
}

SurfacePolicyRecord PasteSurfacePolicyStore::recordHardFailure(const SurfaceSignature& signature) {
  std::lock_guard guard(lock_);
  Records records = loadRecords();
  SurfacePolicyRecord& record = records[signature.canonicalKey()];
  record.hardFailureStreak += 1;
  SurfacePolicyRecord result = record;
  saveRecords(records);
  return result;
}

SurfacePolicyRecord PasteSurfacePolicyStore::resetHardFailures(const SurfaceSignature& signature) {
  std::lock_guard guard(lock_);
  Records records = loadRecords();
  records[signature.canonicalKey()] = SurfacePolicyRecord{};
  saveRecords(records);
  return SurfacePolicyRecord{};
}

}  // namespace tavrin::insertion
