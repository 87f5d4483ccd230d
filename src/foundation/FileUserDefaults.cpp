#include "foundation/FileUserDefaults.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>

#include "foundation/AdvisoryFileLock.h"
#include "foundation/AtomicFile.h"
#include "foundation/Base64.h"
#include "foundation/BoundedFileContent.h"
#include "foundation/DateForms.h"
#include "foundation/JsonWriter.h"
#include "foundation/UnsavedChanges.h"

namespace tavrin::foundation {

struct FileUserDefaults::Writer {
  std::filesystem::path file;
  ProblemSink problems;
  std::optional<std::filesystem::path> spareFolder;
  std::atomic<bool> pending{false};
  std::mutex mutex;
  bool enabled = true;        // guarded by mutex; off when the file could be neither read nor moved aside
  std::uint64_t written = 0;  // guarded by mutex; the change count the file holds
  // Files of kept changes this store holds in memory: removed once the file holds them too.
  std::set<std::filesystem::path> keptFiles;  // guarded by mutex

  // Kept apart from `mutex`, which a write holds while it waits for the disk.
  mutable std::mutex stateMutex;
  std::optional<UnsavedWriteFailure> failure;                // guarded by stateMutex
  std::optional<KeptChangesFile> takenBack;                  // guarded by stateMutex
  std::map<std::uint64_t, std::function<void()>> listeners;  // guarded by stateMutex
  std::uint64_t nextListener = 0;                            // guarded by stateMutex

  void report(UserDefaultsProblem problem) const {
    if (problems) problems(problem);
  }
  // Records the outcome of a write; tells the listeners when it changed why changes are owed.
  void settle(std::optional<UnsavedWriteFailure> outcome) {
    std::vector<std::function<void()>> told;
    {
      std::lock_guard lock(stateMutex);
      if (!outcome) takenBack.reset();
      if (failure == outcome) return;
      failure = std::move(outcome);
      for (const auto& [id, listener] : listeners) told.push_back(listener);
    }
    for (const auto& listener : told) listener();
  }
};

namespace {

// The file holds one JSON object; each member is one key, holding a one-member
// object whose name says the value's type: {"pillVisible":{"bool":true}}.
constexpr std::string_view kBool = "bool";
constexpr std::string_view kInteger = "integer";
constexpr std::string_view kNumber = "number";
constexpr std::string_view kText = "text";
constexpr std::string_view kTextList = "textList";
constexpr std::string_view kData = "data";
constexpr std::string_view kJson = "json";

Json tagged(std::string_view tag, Json value) { return Json::object({{std::string{tag}, std::move(value)}}); }

Json numberJson(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return value;
}

std::optional<double> numberFromJson(const Json& json) {
  if (json.is_number()) return json.get<double>();
  if (json == "nan") return std::nan("");
  if (json == "inf") return HUGE_VAL;
  if (json == "-inf") return -HUGE_VAL;
  return std::nullopt;
}

Json encodeValue(const UserDefaultsValue& value) {
  switch (value.index()) {
    case 0:
      return tagged(kBool, std::get<bool>(value));
    case 1:
      return tagged(kInteger, std::get<std::int64_t>(value));
    case 2:
      return tagged(kNumber, numberJson(std::get<double>(value)));
    case 3:
      return tagged(kText, std::get<std::string>(value));
    case 4:
      return tagged(kTextList, std::get<std::vector<std::string>>(value));
    case 5:
      return tagged(kData, base64Encode(std::get<UserDefaultsData>(value)));
    default:
      return tagged(kJson, std::get<Json>(value));
  }
}

std::optional<UserDefaultsValue> decodeValue(const Json& json) {
  if (!json.is_object() || json.size() != 1) return std::nullopt;
  const auto& [tag, value] = *json.get_ref<const Json::object_t&>().begin();
  if (tag == kBool && value.is_boolean()) return value.get<bool>();
  if (tag == kInteger && value.is_number_integer() && !value.is_number_unsigned())
    return value.get<std::int64_t>();
  if (tag == kInteger && value.is_number_unsigned() &&
      value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return value.get<std::int64_t>();
  }
  if (tag == kNumber) {
    if (const auto number = numberFromJson(value)) return *number;
  }
  if (tag == kText && value.is_string()) return value.get<std::string>();
  if (tag == kTextList && value.is_array()) {
    std::vector<std::string> texts;
    for (const Json& element : value) {
      if (!element.is_string()) return std::nullopt;
      texts.push_back(element.get<std::string>());
    }
    return texts;
  }
  if (tag == kData && value.is_string()) {
    if (auto bytes = base64Decode(value.get_ref<const std::string&>())) return std::move(*bytes);
  }
  if (tag == kJson) return value;
  return std::nullopt;
}

// The file's JSON object, or a description of what is wrong with its text.
std::variant<Json, std::string> parseFile(std::string_view text) {
  Json object;
  try {
    object = parseJson(text);
  } catch (const JsonDecodingError& error) {
    return std::string{error.what()};
  }
  if (!object.is_object()) return std::string{"the file does not hold a JSON object"};
  return object;
}

// Keys sorted; JSON values keep their own member order.
Json sortedByKey(const Json& object) {
  std::map<std::string, const Json*> sorted;
  for (const auto& [key, value] : object.items()) sorted.emplace(key, &value);
  Json ordered = Json::object();
  for (const auto& [key, value] : sorted) ordered[key] = *value;
  return ordered;
}

std::string encodeFile(const Json& object) {
  return writeJson(sortedByKey(object), JsonWriteStyle{.pretty = true}) + "\n";
}

// "<file>.corrupt-20260301T080509Z", with "-2", "-3", ... when that name is taken.
std::filesystem::path asideName(const std::filesystem::path& file, runtime::WallTime now) {
  std::string stamp;
  for (const char c : formatIso8601Seconds(now)) {
    if (c != '-' && c != ':') stamp += c;
  }
  const std::string base = file.string() + ".corrupt-" + stamp;
  std::filesystem::path candidate = base;
  for (int n = 2; std::filesystem::exists(candidate); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

std::filesystem::path lockFile(const std::filesystem::path& file) { return file.string() + ".lock"; }

}  // namespace

std::filesystem::path FileUserDefaults::suiteFile(const std::filesystem::path& configHome,
                                                  std::string_view suiteName) {
  std::string name;
  for (const char c : suiteName) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         c == '.' || c == '_' || c == '-';
    if (allowed) {
      name += c;
    } else if (name.empty() || name.back() != '-') {
      name += '-';
    }
  }
  name.erase(0, name.find_first_not_of('.'));
  if (name.empty()) name = "defaults";
  return configHome / "tavrin" / (name + ".json");
}

std::string FileUserDefaults::unreadableKey(std::string_view key) { return std::string{key} + ".unreadable"; }

FileUserDefaults::FileUserDefaults(std::filesystem::path file, runtime::Executor& background,
                                   ProblemSink problems, std::optional<std::filesystem::path> spareFolder)
    : writer_(std::make_shared<Writer>()), queue_(background) {
  writer_->file = std::move(file);
  writer_->problems = std::move(problems);
  writer_->spareFolder = std::move(spareFolder);
  removeStaleTemporaryFiles(writer_->file.parent_path());
  load();
  takeBackKeptChanges();
}

FileUserDefaults::~FileUserDefaults() { flush(); }

const std::filesystem::path& FileUserDefaults::file() const { return writer_->file; }

std::error_code FileUserDefaults::setAside(const std::filesystem::path& file, const std::string& detail,
                                           UserDefaultsProblem::Kind kind, std::filesystem::path* movedTo) {
  const std::filesystem::path aside = asideName(file, queue_.clock().now());
  std::error_code error;
  std::filesystem::rename(file, aside, error);
  if (error) return error;
  if (movedTo) *movedTo = aside;
  writer_->report({kind, file, aside, detail});
  return error;
}

void FileUserDefaults::load() {
  const std::filesystem::path& path = writer_->file;
  const BoundedFileContent content = readBoundedFile(path);
  if (content.state == BoundedFileContent::State::missing) return;
  if (content.state == BoundedFileContent::State::read && content.text.empty()) return;

  std::string detail = content.detail;
  if (content.state == BoundedFileContent::State::read) {
    auto parsed = parseFile(content.text);
    if (auto* object = std::get_if<Json>(&parsed)) {
      adopt(*object);
      return;
    }
    detail = std::get<std::string>(parsed);
  }
  std::filesystem::path aside;
  if (const auto error = setAside(path, detail, UserDefaultsProblem::Kind::corruptFileMovedAside, &aside)) {
    {
      std::lock_guard lock(writer_->mutex);
      writer_->enabled = false;
    }
    writer_->report({UserDefaultsProblem::Kind::unreadableFile, path, {}, detail + "; " + error.message()});
    return;
  }
  damagedFileKeptAside_ = std::move(aside);
}

void FileUserDefaults::adopt(const Json& object) {
  std::map<std::string, UserDefaultsValue, std::less<>> values;
  std::map<std::string, Json> unreadable;
  for (const auto& [key, entry] : object.items()) {
    if (auto value = decodeValue(entry)) {
      values.insert_or_assign(key, std::move(*value));
    } else {
      unreadable.insert_or_assign(key, entry);
    }
  }
  replaceAll(std::move(values));
  // The value stays in the file as it is until its key is written; its copy under the
  // twin key survives that write.
  for (const auto& [key, entry] : unreadable) {
    writer_->report(
        {UserDefaultsProblem::Kind::unreadableValueKeptAside,
         writer_->file,
         {},
         "the value of \"" + key + "\" has no known type; kept under \"" + unreadableKey(key) + "\""});
    setJson(unreadableKey(key), entry);
  }
}

void FileUserDefaults::didChange() {
  if (writer_->pending.exchange(true)) return;
  queue_.post([this] {
    writer_->pending = false;
    persist();
  });
}

bool FileUserDefaults::flush() { return persist(); }

Json FileUserDefaults::mergedContent(const Changes& changes) {
  Json object = Json::object();
  const BoundedFileContent content = readBoundedFile(writer_->file);
  bool readable = content.state == BoundedFileContent::State::missing ||
                  (content.state == BoundedFileContent::State::read && content.text.empty());
  std::string detail = content.detail;
  if (content.state == BoundedFileContent::State::read && !content.text.empty()) {
    auto parsed = parseFile(content.text);
    if (auto* onDisk = std::get_if<Json>(&parsed)) {
      object = std::move(*onDisk);
      readable = true;
    } else {
      detail = std::get<std::string>(parsed);
    }
  }
  if (!readable) {
    // What another writer left cannot be merged: keep it aside and write everything we hold.
    if (const auto error = setAside(writer_->file, detail, UserDefaultsProblem::Kind::corruptFileMovedAside))
      throw std::runtime_error(detail + "; " + error.message());
    for (const auto& [key, value] : snapshot().first) object[key] = encodeValue(value);
  }
  for (const auto& [key, value] : changes.values) {
    if (value) {
      object[key] = encodeValue(*value);
    } else {
      object.erase(key);
    }
  }
  return object;
}

bool FileUserDefaults::persist() {
  std::optional<UserDefaultsProblem> problem;
  std::optional<UnsavedWriteFailure> failure;
  {
    std::lock_guard lock(writer_->mutex);
    if (!writer_->enabled) return false;
    // Only this store's changes are written, onto the file as another process may have
    // left it; the lock keeps two processes from merging at once.
    // A write that fails leaves its changes owed: they come back on the next try.
    const Changes changes = changesSince(writer_->written);
    if (changes.generation != writer_->written) {
      try {
        std::filesystem::create_directories(writer_->file.parent_path());
        const AdvisoryFileLock fileLock(lockFile(writer_->file));
        writeFileAtomically(writer_->file, encodeFile(mergedContent(changes)), kOwnerOnlyFile);
        writer_->written = changes.generation;
      } catch (const std::exception& error) {
        problem =
            UserDefaultsProblem{UserDefaultsProblem::Kind::writeFailed, writer_->file, {}, error.what()};
        failure = foundation::unsavedWriteFailure(error, writer_->file.parent_path());
      }
    }
    // The file holds what kept files held: they go. Else what it lacks is kept at once, so that a
    // run that ends without its quit loses none of it; a failure here leaves the kept files as
    // they were, and the next write and the quit try again.
    std::string reason;
    if (!failure) {
      removeKeptFiles(writer_->keptFiles);
    } else {
      keepChanges(changes, reason);
    }
  }
  if (problem) writer_->report(*problem);
  writer_->settle(std::move(failure));
  return !problem;
}

KeptChangesPlaces FileUserDefaults::keptChangesPlaces() const {
  return KeptChangesPlaces{writer_->file.parent_path(), writer_->spareFolder};
}

std::string FileUserDefaults::keptChangesFileName() const {
  return writer_->file.stem().string() + ".unsaved.json";
}

void FileUserDefaults::takeBackKeptChanges() {
  std::optional<KeptChangesFile> takenBack;
  const auto places = keptChangesPlaces();
  for (const auto& place : places.keptFiles(keptChangesFileName())) {
    const KeptChanges kept = places.read(place);
    // Another home's file is not this store's to take.
    if (kept.state == KeptChanges::State::none || kept.state == KeptChanges::State::anothers) continue;
    if (kept.state == KeptChanges::State::ofMissingFolder ||
        kept.state == KeptChanges::State::ofAnotherFolder) {
      sayChangesNotTaken(place.file, kept);
      continue;
    }
    std::string damage = kept.detail;
    if (kept.state == KeptChanges::State::read && !kept.changes.is_object())
      damage = "the file holds no setting changes";
    if (kept.state == KeptChanges::State::read && kept.changes.is_object()) {
      for (const auto& [key, entry] : kept.changes.items()) {
        if (entry.is_null()) {
          remove(key);
        } else if (auto value = decodeValue(entry)) {
          setObject(key, std::move(*value));
        } else if (damage.empty()) {
          damage = "the value of \"" + key + "\" has no known type";
        }
      }
      takenBack = place;
    }
    if (!damage.empty()) {
      // What reads is back; the file goes aside whole, so that it is taken once and what did not
      // read stays for whoever looks into it.
      std::filesystem::path aside;
      const auto error = setAside(place.file, damage, UserDefaultsProblem::Kind::keptChangesSetAside, &aside);
      const std::string outcome = error ? ", nor set the file aside (" + error.message() + ")"
                                        : "; the file is kept in " + aside.string();
      std::fprintf(stderr,
                   "tavrin: could not read the setting changes kept in %s when Tavrin last quit (%s)%s\n",
                   place.file.c_str(), damage.c_str(), outcome.c_str());
      if (error)
        writer_->report({UserDefaultsProblem::Kind::keptChangesUnreadable,
                         place.file,
                         {},
                         damage + "; " + error.message()});
      continue;
    }
    std::lock_guard lock(writer_->mutex);
    writer_->keptFiles.insert(place.file);
  }
  if (!takenBack) return;
  {
    std::lock_guard lock(writer_->stateMutex);
    writer_->takenBack = takenBack;
  }
  // At once, so that a launch with room leaves nothing owed behind.
  if (persist()) {
    std::lock_guard lock(writer_->stateMutex);
    writer_->takenBack.reset();
  }
}

void FileUserDefaults::sayChangesNotTaken(const std::filesystem::path& file, const KeptChanges& kept) {
  const std::size_t count = kept.changes.is_object() ? kept.changes.size() : 0;
  if (count == 0) return;
  const bool gone = kept.state == KeptChanges::State::ofMissingFolder;
  std::fprintf(stderr,
               "tavrin: %zu setting change(s) kept in %s when Tavrin last quit are for the settings folder "
               "%s, %s; they were not taken back, and a logout or restart clears that folder\n",
               count, file.c_str(), kept.folder.c_str(), gone ? "which no longer exists" : "not this one");
  writer_->report({gone ? UserDefaultsProblem::Kind::keptChangesOfGoneFolder
                        : UserDefaultsProblem::Kind::keptChangesOfAnotherFolder,
                   file, kept.folder, std::to_string(count) + " setting change(s)"});
  keptChangesNotTaken_ = UntakenKeptChanges{file, kept.folder, gone, count};
}

std::optional<UnsavedWriteFailure> FileUserDefaults::unsavedWriteFailure() const {
  std::lock_guard lock(writer_->stateMutex);
  return writer_->failure;
}

runtime::Subscription FileUserDefaults::subscribeToUnsavedWriteFailure(std::function<void()> changed) {
  std::lock_guard lock(writer_->stateMutex);
  const auto id = writer_->nextListener++;
  writer_->listeners.emplace(id, std::move(changed));
  return runtime::Subscription([weak = std::weak_ptr<Writer>(writer_), id] {
    if (const auto writer = weak.lock()) {
      std::lock_guard lock(writer->stateMutex);
      writer->listeners.erase(id);
    }
  });
}

std::vector<std::string> FileUserDefaults::unsavedKeys() {
  std::lock_guard lock(writer_->mutex);
  std::vector<std::string> keys;
  for (const auto& [key, value] : changesSince(writer_->written).values) keys.push_back(key);
  return keys;
}

std::optional<KeptChangesFile> FileUserDefaults::changesTakenBack() const {
  std::lock_guard lock(writer_->stateMutex);
  return writer_->takenBack;
}

std::optional<KeptChangesFile> FileUserDefaults::keepChanges(const Changes& changes, std::string& reason) {
  // Removed keys are kept as null, so that the next launch removes them too.
  Json object = Json::object();
  for (const auto& [key, value] : changes.values) object[key] = value ? encodeValue(*value) : Json(nullptr);
  const auto keptPlaces = keptChangesPlaces();
  auto kept = keepChangesInFirstPlace(keptPlaces.files(keptChangesFileName()),
                                      keptPlaces.marked(sortedByKey(object)), writer_->keptFiles, reason);
  std::lock_guard stateLock(writer_->stateMutex);
  // What was taken back is in that file now, which the notice of what a logout would lose names.
  if (kept && writer_->takenBack) writer_->takenBack = kept;
  return kept;
}

bool FileUserDefaults::keepUnsavedChanges() {
  std::lock_guard lock(writer_->mutex);
  const Changes changes = changesSince(writer_->written);
  if (changes.generation == writer_->written || changes.values.empty()) return true;
  std::string keys;
  for (const auto& [key, value] : changes.values) keys += (keys.empty() ? "" : ", ") + key;
  const std::string what = std::to_string(changes.values.size()) + " setting change(s) (" + keys + ")";
  std::string reason;
  const auto kept = keepChanges(changes, reason);
  if (!kept) {
    std::fprintf(stderr, "tavrin: lost %s that no disk could take (%s)\n", what.c_str(), reason.c_str());
    return false;
  }
  UnsavedWriteFailure failure;
  {
    std::lock_guard stateLock(writer_->stateMutex);
    failure = writer_->failure.value_or(
        UnsavedWriteFailure{WriteFailureCause::noSpace, writer_->file.parent_path()});
  }
  sayChangesKept(what, failure, *kept);
  return true;
}

}  // namespace tavrin::foundation
