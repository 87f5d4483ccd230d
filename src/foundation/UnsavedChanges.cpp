#include "foundation/UnsavedChanges.h"

#include <cstdio>
#include <system_error>

#include "foundation/AtomicFile.h"
#include "foundation/BoundedFileContent.h"
#include "foundation/JsonWriter.h"
#include "foundation/Sha256.h"

namespace tavrin::foundation {
namespace {

// The kept file's form: {"dataFolder": "<the store's folder>", "changes": <the store's changes>}.
constexpr std::string_view kDataFolderKey = "dataFolder";
constexpr std::string_view kChangesKey = "changes";

// The folder as every launch on it names it, whichever link led there.
std::filesystem::path dataFolderName(const std::filesystem::path& folder) {
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(folder, error);
  return error ? std::filesystem::absolute(folder, error).lexically_normal() : resolved;
}

// A short name of the folder for file names: the mark inside the file, not this, decides whose
// the file is.
std::string folderDigest(const std::filesystem::path& folder) {
  return sha256Hex(folder.string()).substr(0, 16);
}

bool sameFolder(const std::filesystem::path& marked, const std::filesystem::path& ours) {
  if (marked == ours) return true;
  std::error_code error;
  return std::filesystem::equivalent(marked, ours, error);
}

}  // namespace

std::vector<KeptChangesFile> KeptChangesPlaces::files(std::string_view fileName) const {
  std::vector<KeptChangesFile> places{{beside / fileName, false}};
  if (!spare) return places;
  const std::filesystem::path name{fileName};
  const std::string named =
      name.stem().string() + "-" + folderDigest(dataFolderName(beside)) + name.extension().string();
  places.push_back({*spare / named, true});
  return places;
}

std::string KeptChangesPlaces::marked(const Json& changes) const {
  return writeJson(Json::object(
      {{std::string(kDataFolderKey), dataFolderName(beside).string()}, {std::string(kChangesKey), changes}}));
}

KeptChanges KeptChangesPlaces::read(const KeptChangesFile& place) const {
  using State = KeptChanges::State;
  std::error_code error;
  // Anything else there (a folder, a pipe that would block a reader) is no file of kept changes.
  if (!std::filesystem::is_regular_file(place.file, error)) return {};
  const BoundedFileContent content = readBoundedFile(place.file);
  if (content.state == BoundedFileContent::State::missing) return {};
  if (content.state == BoundedFileContent::State::unreadable) return {State::unreadable, {}, content.detail};
  Json json;
  try {
    json = parseJson(content.text);
  } catch (const JsonDecodingError& error) {
    return {State::unreadable, {}, error.what()};
  }
  const bool isMarked =
      json.is_object() && json.size() == 2 && json.contains(kDataFolderKey) && json.contains(kChangesKey);
  if (!isMarked) {
    // Unmarked: an earlier build's. Beside the store's file it can only be this folder's.
    if (place.clearedByLogout) return {State::anothers, {}, {}};
    return {State::read, std::move(json), {}};
  }
  const Json& folder = json[std::string(kDataFolderKey)];
  if (!folder.is_string()) return {State::unreadable, {}, "the file names no data folder"};
  if (!sameFolder(folder.get<std::string>(), dataFolderName(beside))) return {State::anothers, {}, {}};
  return {State::read, std::move(json[std::string(kChangesKey)]), {}};
}

std::optional<KeptChangesFile> keepChangesInFirstPlace(const std::vector<KeptChangesFile>& places,
                                                       std::string_view bytes, std::string& reason) {
  for (const auto& place : places) {
    std::error_code folderError;
    std::filesystem::create_directories(place.file.parent_path(), folderError);
    try {
      writeFileAtomically(place.file, bytes, kOwnerOnlyFile);
    } catch (const std::filesystem::filesystem_error& error) {
      // A folder that could not be made is the cause, not the file missing from it.
      reason = (folderError ? folderError : error.code()).message();
      continue;
    }
    return place;
  }
  return std::nullopt;
}

void sayChangesKept(std::string_view what, const UnsavedWriteFailure& failure, const KeptChangesFile& kept) {
  const std::string refused = failure.cause == WriteFailureCause::readOnly
                                  ? "the read-only folder " + failure.folder.string() + " did not take"
                                  : std::string("the disk did not take");
  std::fprintf(stderr, "tavrin: kept %.*s %s in %s for the next launch%s\n", static_cast<int>(what.size()),
               what.data(), refused.c_str(), kept.file.c_str(),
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
