#include "foundation/UnsavedChanges.h"

#include <cstdio>
#include <system_error>

#include "foundation/AtomicFile.h"

namespace tavrin::foundation {

std::vector<KeptChangesFile> KeptChangesPlaces::files(std::string_view fileName) const {
  std::vector<KeptChangesFile> places{{beside / fileName, false}};
  if (spare) places.push_back({*spare / fileName, true});
  return places;
}

std::optional<KeptChangesFile> keepChangesInFirstPlace(const std::vector<KeptChangesFile>& places,
                                                       std::string_view bytes, std::string& reason) {
  for (const auto& place : places) {
    std::error_code ignored;
    std::filesystem::create_directories(place.file.parent_path(), ignored);
    try {
      writeFileAtomically(place.file, bytes, kOwnerOnlyFile);
    } catch (const std::filesystem::filesystem_error& error) {
      reason = error.code().message();
      continue;
    }
    return place;
  }
  return std::nullopt;
}

void sayChangesKept(std::string_view what, const KeptChangesFile& kept) {
  std::fprintf(stderr, "tavrin: kept %.*s the disk did not take in %s for the next launch%s\n",
               static_cast<int>(what.size()), what.data(), kept.file.c_str(),
               kept.clearedByLogout ? "; a logout or restart clears that folder and loses them: free some "
                                      "space on the disk (or make it writable) and start Tavrin before "
                                      "you log out"
                                    : "");
}

std::string writeFailureRemedy(const UnsavedWriteFailure& failure) {
  if (failure.cause == WriteFailureCause::readOnly)
    return "Tavrin cannot write to " + failure.folder.string() + "; make it writable.";
  return "Free some space on the disk.";
}

UnsavedWriteFailure unsavedWriteFailure(const std::exception& error, const std::filesystem::path& folder) {
  const auto* system = dynamic_cast<const std::system_error*>(&error);
  return {writeFailureCause(system ? system->code() : std::error_code{}, folder), folder};
}

}  // namespace tavrin::foundation
