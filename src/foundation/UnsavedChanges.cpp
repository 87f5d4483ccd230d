#include "foundation/UnsavedChanges.h"

#include <algorithm>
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

// Hex digits of the folder's digest in a spare file's name.
constexpr std::size_t kDigestLength = 16;

// The folder as this store names it: absolute, without "." or "..", links left as they are.
std::filesystem::path namedFolder(const std::filesystem::path& folder) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(folder, error);
  auto named = (error ? folder : absolute).lexically_normal();
  return named.has_filename() ? named : named.parent_path();
}

// The folder itself, whichever link leads there.
std::filesystem::path resolvedFolder(const std::filesystem::path& folder) {
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(folder, error);
  return error ? namedFolder(folder) : namedFolder(resolved);
}

// A short name of the folder for file names: the mark inside the file, not this, decides whose
// the file is.
std::string folderDigest(const std::filesystem::path& folder) {
  return sha256Hex(folder.string()).substr(0, kDigestLength);
}

// Whether a spare file's name carries the digest of `folder`, as `KeptChangesPlaces::files` names
// the folder's own.
bool isNamedFor(const std::filesystem::path& file, const std::filesystem::path& folder) {
  return file.stem().string().ends_with("-" + folderDigest(resolvedFolder(folder)));
}

// Whether `name` is a spare file of `fileName`: "<stem>-<digest><extension>". What a store set
// aside under a longer name is no longer a file of kept changes.
bool isSpareName(std::string_view name, std::string_view fileName) {
  const std::filesystem::path file{fileName};
  const std::string prefix = file.stem().string() + "-";
  const std::string suffix = file.extension().string();
  if (name.size() != prefix.size() + kDigestLength + suffix.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const auto digest = name.substr(prefix.size(), kDigestLength);
  return std::ranges::all_of(digest, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether the folder a kept file names is `ours`: by its path, through a link (the folder moved
// and a link left where it was, or reached through a link when it was kept), or as the same
// folder under another path. The path a file names is absolute; any other names no folder.
bool namesFolder(const std::filesystem::path& marked, const std::filesystem::path& ours) {
  if (!marked.is_absolute()) return false;
  const auto named = namedFolder(marked);
  if (named == namedFolder(ours) || resolvedFolder(named) == resolvedFolder(ours)) return true;
  std::error_code error;
  return std::filesystem::equivalent(named, ours, error);
}

}  // namespace

std::vector<KeptChangesFile> KeptChangesPlaces::files(std::string_view fileName) const {
  std::vector<KeptChangesFile> places{{beside / fileName, false}};
  if (!spare) return places;
  const std::filesystem::path name{fileName};
  const std::string named =
      name.stem().string() + "-" + folderDigest(resolvedFolder(beside)) + name.extension().string();
  places.push_back({*spare / named, true});
  return places;
}

std::vector<KeptChangesFile> KeptChangesPlaces::keptFiles(std::string_view fileName) const {
  std::vector<KeptChangesFile> found{{beside / fileName, false}};
  if (!spare) return found;
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> named;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(*spare, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!isSpareName(entry->path().filename().string(), fileName)) continue;
    std::error_code timeError;
    named.emplace_back(entry->last_write_time(timeError), entry->path());
  }
  std::ranges::sort(named);
  for (auto& [written, file] : named) found.push_back({std::move(file), true});
  return found;
}

std::string KeptChangesPlaces::marked(const Json& changes) const {
  return writeJson(Json::object(
      {{std::string(kDataFolderKey), namedFolder(beside).string()}, {std::string(kChangesKey), changes}}));
}

KeptChanges KeptChangesPlaces::read(const KeptChangesFile& place) const {
  using State = KeptChanges::State;
  // A file that does not read names no folder: in the runtime folder, one named for another
  // folder is another home's to find (and set aside), not this one's.
  const auto unreadable = [&](std::string detail) -> KeptChanges {
    if (place.clearedByLogout && !isNamedFor(place.file, beside)) return {State::anothers, {}, {}};
    return {State::unreadable, {}, std::move(detail)};
  };
  std::error_code error;
  // Anything else there (a folder, a pipe that would block a reader) is no file of kept changes.
  if (!std::filesystem::is_regular_file(place.file, error)) return {};
  const BoundedFileContent content = readBoundedFile(place.file);
  if (content.state == BoundedFileContent::State::missing) return {};
  if (content.state == BoundedFileContent::State::unreadable) return unreadable(content.detail);
  Json json;
  try {
    json = parseJson(content.text);
  } catch (const JsonDecodingError& error) {
    return unreadable(error.what());
  }
  const bool isMarked =
      json.is_object() && json.size() == 2 && json.contains(kDataFolderKey) && json.contains(kChangesKey);
  if (!isMarked) {
    // Unmarked: an earlier build's. Beside the store's file it can only be this folder's.
    if (place.clearedByLogout) return {State::anothers, {}, {}};
    return {State::read, std::move(json), {}};
  }
  const Json& folder = json[std::string(kDataFolderKey)];
  if (!folder.is_string()) return unreadable("the file names no data folder");
  // Beside the store's file, the folder it names is where the folder was when the file was kept,
  // before a rename, a move or a restore that took the file with it.
  if (place.clearedByLogout && !namesFolder(folder.get<std::string>(), beside))
    return {State::anothers, {}, {}};
  return {State::read, std::move(json[std::string(kChangesKey)]), {}};
}

std::optional<KeptChangesFile> keepChangesInFirstPlace(const std::vector<KeptChangesFile>& places,
                                                       std::string_view bytes,
                                                       std::set<std::filesystem::path>& held,
                                                       std::string& reason) {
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
    // What the others held is in `bytes` now: an older copy must not come back. One never taken
    // is not the store's to remove.
    held.erase(place.file);
    removeKeptFiles(held);
    held.insert(place.file);
    return place;
  }
  return std::nullopt;
}

void removeKeptFiles(std::set<std::filesystem::path>& held) {
  std::erase_if(held, [](const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::remove(file, error);
    return !error;
  });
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
