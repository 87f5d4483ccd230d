#pragma once
// Per paste surface (application, category, route, role, attribute flags), the restore
// policy and the streak of hard failures since the last verified paste, kept in the
// user defaults as one JSON object keyed by the surface's canonical key. Nothing is
// cached: each operation reads the whole object and each change writes it back, under
// one lock so read-modify-write is atomic. Any thread.

#include <map>
#include <mutex>
#include <string>

#include "foundation/UserDefaults.h"
#include "insertion/PasteRecords.h"

namespace tavrin::insertion {

class PasteSurfacePolicyStore {
 public:
  static constexpr std::string_view kDefaultStorageKey = "pasteSurfacePolicyStore";

  PasteSurfacePolicyStore(foundation::UserDefaults& defaults, std::string storageKey)
      : defaults_(defaults), storageKey_(std::move(storageKey)) {}

  // The stored record, else (optimisticDelayedRestore, 0); writes nothing.
  SurfacePolicyRecord lookup(const SurfaceSignature& signature);
  // Stores the record with its streak one higher and returns it.
  SurfacePolicyRecord recordHardFailure(const SurfaceSignature& signature);
  // Stores (optimisticDelayedRestore, 0) and returns it.
  SurfacePolicyRecord resetHardFailures(const SurfaceSignature& signature);

 private:
  using Records = std::map<std::string, SurfacePolicyRecord>;
  Records loadRecords() const;
  void saveRecords(const Records& records);

  foundation::UserDefaults& defaults_;
  const std::string storageKey_;
  std::mutex lock_;  // held across each operation's read-modify-write
};

}  // namespace tavrin::insertion
