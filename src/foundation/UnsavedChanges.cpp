#include "foundation/UnsavedChanges.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <system_error>

#include "foundation/AtomicFile.h"
#include "foundation/BoundedFileContent.h"
#include "foundation/JsonWriter.h"
#include "foundation/Sha256.h"

namespace tavrin::foundation {
namespace {

// The kept file's form: {"dataFolder": "<the store's folder as named>", "resolvedDataFolder": "<the
// same folder, links resolved>", "changes": <the store's changes>}. Earlier builds wrote no
// "resolvedDataFolder", and their "dataFolder" may be either form.
constexpr std::string_view kDataFolderKey = "dataFolder";
constexpr std::string_view kResolvedFolderKey = "resolvedDataFolder";
constexpr std::string_view kChangesKey = "changes";

// Hex digits of the folder's digest in a spare file's name.
constexpr std::size_t kDigestLength = 16;
// Digits of the number a quit adds to a kept file's name that it may not write over.
constexpr std::size_t kMaxNumberDigits = 6;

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

bool allOf(std::string_view text, bool (*isDigit)(char)) {
  return !text.empty() && std::ranges::all_of(text, isDigit);
}
bool isDecimal(char c) { return c >= '0' && c <= '9'; }
bool isLowerHex(char c) { return isDecimal(c) || (c >= 'a' && c <= 'f'); }

// `stem` without the number a quit added to it ("<stem>-<n>"), when it has one.
std::string_view withoutNumber(std::string_view stem) {
  const auto dash = stem.rfind('-');
  if (dash == std::string_view::npos) return stem;
  const auto number = stem.substr(dash + 1);
  if (number.size() > kMaxNumberDigits || !allOf(number, isDecimal)) return stem;
  return stem.substr(0, dash);
}

// The `n`th name of a kept file: the file itself, then "<stem>-<n><extension>".
std::filesystem::path numbered(const std::filesystem::path& file, unsigned n) {
  if (n == 1) return file;
  return file.parent_path() / (file.stem().string() + "-" + std::to_string(n) + file.extension().string());
}

// Whether a spare file's name carries the digest of `folder`, as `KeptChangesPlaces::files` names
// the folder's own.
bool isNamedFor(const std::filesystem::path& file, const std::filesystem::path& folder) {
  const std::string stem = file.stem().string();
  const std::string digest = "-" + folderDigest(resolvedFolder(folder));
  return stem.ends_with(digest) || withoutNumber(stem).ends_with(digest);
}

// Whether `name` is a spare file of `fileName`: "<stem>-<digest><extension>", or that with a
// number. What a store set aside under a longer name is no longer a file of kept changes.
bool isSpareName(std::string_view name, std::string_view fileName) {
  const std::filesystem::path file{fileName};
  const std::string prefix = file.stem().string() + "-";
  const std::string suffix = file.extension().string();
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  auto digest = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digest.size() != kDigestLength) digest = withoutNumber(digest);
  return digest.size() == kDigestLength && allOf(digest, isLowerHex);
}

// Whether `name` is a file of kept changes beside the store's file: `fileName`, or that with a
// number.
bool isBesideName(std::string_view name, std::string_view fileName) {
  if (name == fileName) return true;
  const std::filesystem::path file{fileName};
  const std::filesystem::path candidate{name};
  const std::string stem = candidate.stem().string();
  return candidate.extension() == file.extension() && withoutNumber(stem) != stem &&
         withoutNumber(stem) == file.stem().string();
}

// The files of `folder` whose names `isKept` takes, oldest first.
std::vector<KeptChangesFile> keptFilesIn(const std::filesystem::path& folder, bool clearedByLogout,
                                         const std::function<bool(std::string_view)>& isKept) {
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> named;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!isKept(entry->path().filename().string())) continue;
    std::error_code timeError;
    named.emplace_back(entry->last_write_time(timeError), entry->path());
  }
  std::ranges::sort(named);
  std::vector<KeptChangesFile> found;
  for (auto& [written, file] : named) found.push_back({std::move(file), clearedByLogout});
  return found;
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

// Whether nothing is at `folder`, which a kept file names (a link whose folder is gone leads
// nowhere); a folder this user cannot look into is not known to be gone.
bool isGone(const std::filesystem::path& folder) {
  std::error_code error;
  return folder.is_absolute() &&
         std::filesystem::status(folder, error).type() == std::filesystem::file_type::not_found;
}

// Whether `file` holds `bytes` already: a kept file that says them needs no second copy, which a
// nearly full disk may have no room for while the write makes it.
bool holdsBytes(const std::filesystem::path& file, std::string_view bytes) {
  const BoundedFileContent content = readBoundedFile(file);
  return content.state == BoundedFileContent::State::read && content.text == bytes;
}

// Whether `resolved`, the folder a kept file was kept for with its links resolved, is still there
// and is not `ours`: the changes are that folder's, whatever the path the file names leads to now.
bool isAnotherFolder(const std::filesystem::path& resolved, const std::filesystem::path& ours) {
  return resolved.is_absolute() && !isGone(resolved) && !namesFolder(resolved, ours);
}

// The first name of `file` that this store may write: one whose changes it holds, or one where no
// file lies (anything else there, such as a folder, fails the write as no place for changes). A
// kept file the launch did not take (another run's, or one that did not read) is never written
// over.
std::filesystem::path unclaimedName(const std::filesystem::path& file,
                                    const std::set<std::filesystem::path>& held) {
  for (unsigned n = 1;; ++n) {
    auto candidate = numbered(file, n);
    std::error_code error;
    const auto type = std::filesystem::symlink_status(candidate, error).type();
    if (held.contains(candidate) ||
        (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::symlink))
      return candidate;
  }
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
  auto found =
      keptFilesIn(beside, false, [&](std::string_view name) { return isBesideName(name, fileName); });
  const KeptChangesFile own{beside / fileName, false};
  if (std::ranges::find(found, own) == found.end()) found.insert(found.begin(), own);
  if (!spare) return found;
  std::ranges::move(
      keptFilesIn(*spare, true, [&](std::string_view name) { return isSpareName(name, fileName); }),
      std::back_inserter(found));
  return found;
}

std::string KeptChangesPlaces::marked(const Json& changes) const {
  return writeJson(Json::object({{std::string(kDataFolderKey), namedFolder(beside).string()},
                                 {std::string(kResolvedFolderKey), resolvedFolder(beside).string()},
                                 {std::string(kChangesKey), changes}}));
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
  const bool resolvedToo = json.is_object() && json.contains(kResolvedFolderKey);
  const bool isMarked = json.is_object() && json.size() == (resolvedToo ? 3U : 2U) &&
                        json.contains(kDataFolderKey) && json.contains(kChangesKey);
  if (!isMarked) {
    // Unmarked: an earlier build's. Beside the store's file it can only be this folder's.
    if (place.clearedByLogout) return {State::anothers, {}, {}};
    return {State::read, std::move(json), {}};
  }
  std::vector<std::filesystem::path> folders;
  for (const auto key : {kDataFolderKey, kResolvedFolderKey}) {
    if (key == kResolvedFolderKey && !resolvedToo) continue;
    const Json& folder = json[std::string(key)];
    if (!folder.is_string()) return unreadable("the file names no data folder");
    folders.emplace_back(folder.get<std::string>());
  }
  Json changes = std::move(json[std::string(kChangesKey)]);
  // Beside the store's file, the folder it names is where the folder was when the file was kept,
  // before a rename, a move or a restore that took the file with it.
  if (!place.clearedByLogout) return {State::read, std::move(changes), {}};
  // In the runtime folder, a file that names this folder either way is this folder's, and so is
  // one named for it, whose folder may be named through a link removed since; but not one whose
  // resolved folder is another that still exists (a link pointed elsewhere since, or a new folder
  // made in the link's place): said, when a path it names leads here, and left to that folder.
  const bool ours = isNamedFor(place.file, beside) || std::ranges::any_of(folders, [&](const auto& folder) {
                      return namesFolder(folder, beside);
                    });
  if (resolvedToo && isAnotherFolder(folders.back(), beside)) {
    if (!ours) return {State::anothers, {}, {}};
    return {State::ofAnotherFolder, std::move(changes), {}, namedFolder(folders.back())};
  }
  if (ours) return {State::read, std::move(changes), {}};
  if (std::ranges::all_of(folders, isGone))
    return {State::ofMissingFolder, std::move(changes), {}, namedFolder(folders.front())};
  return {State::anothers, {}, {}};
}

std::optional<KeptChangesFile> keepChangesInFirstPlace(const std::vector<KeptChangesFile>& places,
                                                       std::string_view bytes,
                                                       std::set<std::filesystem::path>& held,
                                                       std::string& reason) {
  for (const auto& candidate : places) {
    const KeptChangesFile place{unclaimedName(candidate.file, held), candidate.clearedByLogout};
    if (!(held.contains(place.file) && holdsBytes(place.file, bytes))) {
      std::error_code folderError;
      std::filesystem::create_directories(place.file.parent_path(), folderError);
      try {
        writeFileAtomically(place.file, bytes, kOwnerOnlyFile);
      } catch (const std::filesystem::filesystem_error& error) {
        // A folder that could not be made is the cause, not the file missing from it.
        reason = (folderError ? folderError : error.code()).message();
        continue;
      }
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
