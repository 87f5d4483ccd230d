#include "library/history/TranscriptionHistory.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "foundation/AtomicFile.h"
#include "foundation/BoundedFileContent.h"
#include "foundation/DateForms.h"
#include "foundation/JsonError.h"
#include "foundation/JsonWriter.h"
#include "library/UnreadableCopy.h"

namespace tavrin::library {
namespace {

constexpr std::string_view kFileName = "history.json";
// The records a full disk did not take at quit, for the next launch.
constexpr std::string_view kUnsavedRecordsFileName = "history-unsaved.json";
constexpr std::string_view kLogCategory = "history";

// The file's bytes; none when it cannot be read (also when it is not a regular file, which could
// block a reader or is not ours to read, or holds more than the JSON reader takes).
std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  auto content = foundation::readBoundedFile(path);
  if (content.state != foundation::BoundedFileContent::State::read) return std::nullopt;
  return std::move(content.text);
}

template <class T>
std::optional<T> decodeRecord(const foundation::Json& json) {
  try {
    return foundation::decodeJsonValue<T>(json, foundation::JsonCodingOptions::referenceDate());
  } catch (const foundation::JsonDecodingError&) {
    return std::nullopt;
  }
}

// The bytes as JSON; null when they are none.
foundation::Json parsedOrNull(std::string_view bytes) {
  try {
    return foundation::parseJson(bytes);
  } catch (const foundation::JsonDecodingError&) {
    return {};
  }
}

// The records of a list, each read on its own in the current layout or the former one, so
// that one that does not decode hides no other.
struct DecodedRecords {
  std::vector<TranscriptionEntry> records;
  foundation::Json unreadable = foundation::Json::array();
  bool converted = false;
};

DecodedRecords decodeRecords(const foundation::Json& list, bool contentRetentionEnabled) {
  DecodedRecords decoded;
  for (const foundation::Json& record : list) {
    if (auto current = decodeRecord<TranscriptionEntry>(record)) {
      decoded.records.push_back(std::move(*current));
    } else if (auto legacy = decodeRecord<LegacyStoredTranscriptionEntry>(record)) {
      decoded.records.push_back(TranscriptionHistory::migrateLegacyEntry(*legacy, contentRetentionEnabled));
      decoded.converted = true;
    } else {
      decoded.unreadable.push_back(record);
    }
  }
  return decoded;
}

// Puts the records an earlier run could not save into the list, newest first: each in place
// of its older form, the others before the first record older than them. One pass and one
// sort, so a kept file of many records never costs a scan of the list per record.
void mergeRecords(std::vector<TranscriptionEntry>& list, std::vector<TranscriptionEntry> records) {
  std::unordered_map<foundation::Uuid, std::size_t> position;  // into list, then added
  for (std::size_t i = 0; i < list.size(); ++i) position.emplace(list[i].id, i);
  std::vector<TranscriptionEntry> added;
  for (auto& record : records) {
    const auto [same, isNew] = position.emplace(record.id, list.size() + added.size());
    if (isNew) {
      added.push_back(std::move(record));
    } else if (same->second < list.size()) {
      list[same->second] = std::move(record);
    } else {
      added[same->second - list.size()] = std::move(record);
    }
  }
  const auto newer = [](const TranscriptionEntry& a, const TranscriptionEntry& b) {
    return a.timestamp > b.timestamp;
  };
  std::ranges::stable_sort(added, newer);
  std::vector<TranscriptionEntry> merged;
  merged.reserve(list.size() + added.size());
  std::ranges::merge(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()),
                     std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
                     std::back_inserter(merged), newer);
  list = std::move(merged);
}

// What a kept file holds: {"records": [...], "removed": ["<id>", ...]}; an earlier build kept a
// bare list of records. `readable` when that form was read; records that did not decode are
// counted apart.
struct KeptHistoryChanges {
  std::vector<TranscriptionEntry> records;
  std::vector<foundation::Uuid> removed;
  bool readable = false;
  std::size_t unreadableRecords = 0;
  bool whole() const { return readable && unreadableRecords == 0; }
};

KeptHistoryChanges decodeKeptChanges(const foundation::Json& json, bool contentRetentionEnabled) {
  KeptHistoryChanges kept;
  const foundation::Json* records = &json;
  kept.readable = json.is_array();
  if (json.is_object()) {
    const auto recordList = json.find("records");
    const auto removedList = json.find("removed");
    kept.readable = recordList != json.end() && recordList->is_array() && removedList != json.end() &&
                    removedList->is_array();
    if (kept.readable) {
      records = &*recordList;
      for (const auto& id : *removedList) {
        const auto parsed = id.is_string() ? foundation::Uuid::parse(id.get<std::string>()) : std::nullopt;
        if (parsed) kept.removed.push_back(*parsed);
        kept.readable = kept.readable && parsed.has_value();
      }
    }
  }
  auto decoded = decodeRecords(kept.readable ? *records : foundation::Json::array(), contentRetentionEnabled);
  kept.records = std::move(decoded.records);
  kept.unreadableRecords = decoded.unreadable.size();
  return kept;
}

// What the kept files this run took or wrote hold, as read back, each with its file. Only those:
// another run's records were never in the list, so the list did not delete them.
std::vector<std::pair<std::filesystem::path, KeptHistoryChanges>> readKeptFiles(
    const foundation::KeptChangesPlaces& places, const std::set<std::filesystem::path>& files,
    bool contentRetentionEnabled) {
  std::vector<std::pair<std::filesystem::path, KeptHistoryChanges>> found;
  for (const auto& file : files) {
    const auto kept = places.read({file, false});
    if (kept.state != foundation::KeptChanges::State::read) continue;
    found.emplace_back(file, decodeKeptChanges(kept.changes, contentRetentionEnabled));
  }
  return found;
}

// What stderr names of a record that was lost: when, what, and its identifier (never its text).
std::string describeRecord(const TranscriptionEntry& entry) {
  return foundation::formatIso8601Seconds(entry.timestamp) + " " + entry.sourceLabel() + ", " +
         entry.displayTitle() + " (" + entry.id.uuidString() + ")";
}

}  // namespace

TranscriptionHistory::TranscriptionHistory(const foundation::AppDirectories& directories,
                                           const foundation::UserDefaults& defaults, runtime::Executor& main,
                                           foundation::DiagnosticLog& log,
                                           std::optional<std::filesystem::path> spareFolder)
    : main_(main),
      log_(log),
      contentRetentionEnabled_(defaults.boolean(kSaveRecentContentKey, true)),
      fileURL_(directories.applicationSupportDirectory / "Tavrin" / kFileName),
      saveFailure_(main, std::nullopt),
      spareFolder_(std::move(spareFolder)),
      entries_(main, {}) {
  std::error_code ignored;
  std::filesystem::create_directories(fileURL_.parent_path(), ignored);
  // Writes a killed process never finished leave their temporary files behind.
  foundation::removeStaleTemporaryFiles(fileURL_.parent_path());
  load();
}

void TranscriptionHistory::load() {
  const bool rewrite = loadFile();
  // Both run: the records an earlier run could not save go into the file with the rest.
  if (addUnsavedRecords() || rewrite) save();
}

bool TranscriptionHistory::loadFile() {
  const auto bytes = readWholeFile(fileURL_);
  if (!bytes) {
    std::error_code error;
    // Missing (also behind a dangling link) is a first start; anything else there is kept.
    fileToMoveAside_ = std::filesystem::exists(fileURL_, error);
    entries_.set({});
    return false;
  }
  const foundation::Json json = parsedOrNull(*bytes);
  if (!json.is_array()) {
    entries_.set({});
    if (bytes->empty()) return false;
    unreadableFile_ = *bytes;
    unreadableRecordCount_.reset();
    return true;
  }
  // One record that does not decode must not hide the others.
  auto decoded = decodeRecords(json, contentRetentionEnabled_);
  entries_.set(std::move(decoded.records));
  prune();
  if (!decoded.unreadable.empty()) {
    unreadableFile_ = foundation::writeJson(decoded.unreadable);
    unreadableRecordCount_ = decoded.unreadable.size();
  }
  // Stripped here without a save: a save that fails keeps what the file lacks, which must wait
  // until the kept files of earlier runs are taken back (a cleared history would come back).
  const bool stripped = !contentRetentionEnabled_ && dropRetainedContent();
  // The file is rewritten at once without what was kept aside, so it is found and told once.
  return decoded.converted || unreadableFile_.has_value() || stripped;
}

foundation::KeptChangesPlaces TranscriptionHistory::unsavedRecordsPlaces() const {
  return foundation::KeptChangesPlaces{fileURL_.parent_path(), spareFolder_};
}

bool TranscriptionHistory::addUnsavedRecords() {
  auto list = entries_.get();
  bool found = false;
  const auto places = unsavedRecordsPlaces();
  for (const auto& place : places.keptFiles(kUnsavedRecordsFileName)) {
    const auto& path = place.file;
    const auto kept = places.read(place);
    // Another home's changes are not this history's: left as they are, unsaid.
    if (kept.state == foundation::KeptChanges::State::none ||
        kept.state == foundation::KeptChanges::State::anothers)
      continue;
    if (kept.state == foundation::KeptChanges::State::ofMissingFolder ||
        kept.state == foundation::KeptChanges::State::ofAnotherFolder) {
      sayChangesNotTaken(path, kept);
      continue;
    }
    auto decoded = decodeKeptChanges(kept.changes, contentRetentionEnabled_);
    if (!contentRetentionEnabled_)
      for (auto& record : decoded.records) record.retainedContent.reset();
    found = found || !decoded.records.empty() || !decoded.removed.empty();
    const std::size_t recordCount = decoded.records.size();
    mergeRecords(list, std::move(decoded.records));
    const std::unordered_set<foundation::Uuid> removed(decoded.removed.begin(), decoded.removed.end());
    std::erase_if(list, [&](const TranscriptionEntry& entry) { return removed.contains(entry.id); });
    changesTakenBack_ = place;
    log_.log(
        kLogCategory,
        decoded.whole() ? foundation::DiagnosticLog::Level::info : foundation::DiagnosticLog::Level::warning,
        "history.unsaved_added", "Added the history records an earlier run could not save",
        {{"records", std::to_string(recordCount)},
         {"removed", std::to_string(decoded.removed.size())},
         {"unreadable", decoded.readable ? std::to_string(decoded.unreadableRecords) : "whole file"},
         {"pathOnDisk", path.string()}});
    if (decoded.whole()) {
      unsavedRecordsFiles_.insert(path);
    } else {
      // What reads is in the list now; the file is set aside whole, as a damaged history file
      // is, so that it is applied once and what did not read stays for whoever looks into it.
      setUnsavedRecordsFileAside(path,
                                 decoded.readable ? std::optional(decoded.unreadableRecords) : std::nullopt);
    }
  }
  if (!found) return false;
  entries_.set(std::move(list));
  prune();
  return true;
}

void TranscriptionHistory::sayChangesNotTaken(const std::filesystem::path& file,
                                              const foundation::KeptChanges& kept) {
  const auto decoded = decodeKeptChanges(kept.changes, contentRetentionEnabled_);
  const std::size_t count = decoded.records.size() + decoded.removed.size();
  if (count == 0) return;
  const bool gone = kept.state == foundation::KeptChanges::State::ofMissingFolder;
  std::fprintf(stderr,
               "tavrin: %zu history change(s) kept in %s when Tavrin last quit are for the data folder %s, "
               "%s; they were not taken back, and a logout or restart clears that folder\n",
               count, file.c_str(), kept.folder.c_str(), gone ? "which no longer exists" : "not this one");
  log_.log(kLogCategory, foundation::DiagnosticLog::Level::warning,
           gone ? "history.unsaved_of_gone_folder" : "history.unsaved_of_another_folder",
           gone ? "Found history changes an earlier run kept for a data folder that no longer exists"
                : "Found history changes an earlier run kept for another data folder, which a path it "
                  "names no longer leads to",
           {{"changes", std::to_string(count)},
            {"dataFolder", kept.folder.string()},
            {"pathOnDisk", file.string()}});
  unreadableRecords_ = gone ? UnreadableRecords{count, file, true, kept.folder}
                            : UnreadableRecords{count, file, true, std::nullopt, kept.folder};
}

void TranscriptionHistory::setUnsavedRecordsFileAside(const std::filesystem::path& file,
                                                      std::optional<std::size_t> unreadableCount) {
  std::error_code error;
  auto aside = moveUnreadableFileAside(file, file.filename().string(), main_.clock().now(), error);
  if (aside.empty()) {
    log_.log(kLogCategory, foundation::DiagnosticLog::Level::error, "history.unsaved_not_set_aside",
             "Could not set aside a file of kept history changes that did not read whole",
             {{"pathOnDisk", file.string()}, {"reason", error.message()}});
    return;
  }
  log_.log(kLogCategory, foundation::DiagnosticLog::Level::warning, "history.unreadable_kept_aside",
           "Set aside a file of kept history changes that could not all be read",
           {{"records", unreadableCount ? std::to_string(*unreadableCount) : "whole file"},
            {"pathOnDisk", aside.string()}});
  unreadableRecords_ = UnreadableRecords{unreadableCount, std::move(aside), true};
}

bool TranscriptionHistory::save() {
  const std::string json = encodedRecords(entries_.get());
  bool saved = keepUnreadableFileAside();
  if (saved) {
    try {
      foundation::writeFileAtomically(fileURL_, json);
    } catch (const std::filesystem::filesystem_error& error) {
      saveFailed("write", error.code());
      saved = false;
    }
  }
  if (!saved) {
    // At once, not at the quit: a run that ends without its quit loses nothing, and a record
    // deleted while it is owed does not come back from a kept file.
    keepOwedChanges();
    return false;
  }
  changesTakenBack_.reset();
  if (saveFailure_.get()) saveFailure_.set(std::nullopt);
  // The file holds their changes now.
  foundation::removeKeptFiles(unsavedRecordsFiles_);
  return true;
}

std::optional<foundation::UnsavedWriteFailure> TranscriptionHistory::unsavedWriteFailure() const {
  if (!saveFailure_.get()) return std::nullopt;
  return foundation::UnsavedWriteFailure{saveFailureCause_, fileURL_.parent_path()};
}

bool TranscriptionHistory::fileHoldsRecord(const foundation::Uuid& id) const {
  const auto onDisk = recordsInFile();
  return std::ranges::find(onDisk, id, &TranscriptionEntry::id) != onDisk.end();
}

std::vector<TranscriptionEntry> TranscriptionHistory::recordsInFile() const {
  const auto bytes = readWholeFile(fileURL_);
  if (!bytes) return {};
  const foundation::Json json = parsedOrNull(*bytes);
  if (!json.is_array()) return {};
  return decodeRecords(json, contentRetentionEnabled_).records;
}

TranscriptionHistory::UnsavedChanges TranscriptionHistory::unsavedChanges() const {
  const auto onDisk = recordsInFile();
  // A kept file that could not be removed (its folder read-only) is applied again by the next
  // launch: what the list deleted or changed since must be said over it.
  const auto kept = [&] {
    std::vector<TranscriptionEntry> records;
    for (auto& [file, changes] :
         readKeptFiles(unsavedRecordsPlaces(), unsavedRecordsFiles_, contentRetentionEnabled_))
      std::ranges::move(changes.records, std::back_inserter(records));
    return records;
  }();
  const auto list = entries_.get();
  const auto heldOtherwise = [&](const TranscriptionEntry& entry) {
    return std::ranges::any_of(
        kept, [&](const TranscriptionEntry& other) { return other.id == entry.id && other != entry; });
  };
  UnsavedChanges changes;
  for (const auto& entry : list)
    if (std::ranges::find(onDisk, entry) == onDisk.end() || heldOtherwise(entry))
      changes.records.push_back(entry);
  std::set<foundation::Uuid> removed;
  for (const auto* held : {&onDisk, &kept})
    for (const auto& entry : *held)
      if (std::ranges::find(list, entry.id, &TranscriptionEntry::id) == list.end() &&
          removed.insert(entry.id).second)
        changes.removed.push_back(entry.id);
  return changes;
}

std::optional<TranscriptionHistory::DeletesKeptInRuntimeFolder>
TranscriptionHistory::deletesKeptOnlyInRuntimeFolder() const {
  if (!saveFailure_.get() || !spareFolder_) return std::nullopt;
  // Only what a file there holds, as read back: until one is written (the runtime folder may take
  // nothing either), the deletes are in this run's memory alone.
  std::unordered_set<foundation::Uuid> keptThere;
  for (const auto& [file, kept] :
       readKeptFiles(unsavedRecordsPlaces(), unsavedRecordsFiles_, contentRetentionEnabled_))
    if (file.parent_path() == *spareFolder_) keptThere.insert(kept.removed.begin(), kept.removed.end());
  const auto removed = std::ranges::count_if(
      unsavedChanges().removed, [&](const foundation::Uuid& id) { return keptThere.contains(id); });
  if (removed == 0) return std::nullopt;
  return DeletesKeptInRuntimeFolder{static_cast<std::size_t>(removed), *spareFolder_, fileURL_.parent_path()};
}

std::string TranscriptionHistory::describeUnsavedChanges() const {
  const auto changes = unsavedChanges();
  std::string said;
  if (!changes.records.empty()) said = std::to_string(changes.records.size()) + " history record(s)";
  if (!changes.removed.empty())
    said += (said.empty() ? "" : " and ") + std::string("the deletion of ") +
            std::to_string(changes.removed.size()) + " history record(s)";
  return said;
}

std::optional<foundation::KeptChangesFile> TranscriptionHistory::writeUnsavedChanges(
    const UnsavedChanges& unsaved, std::string& reason) {
  foundation::Json removed = foundation::Json::array();
  for (const auto& id : unsaved.removed) removed.push_back(id.uuidString());
  const auto keptPlaces = unsavedRecordsPlaces();
  const std::string bytes = keptPlaces.marked(foundation::Json::object(
      {{"records", parsedOrNull(encodedRecords(unsaved.records))}, {"removed", removed}}));
  const auto kept = foundation::keepChangesInFirstPlace(keptPlaces.files(kUnsavedRecordsFileName), bytes,
                                                        unsavedRecordsFiles_, reason);
  if (!kept) return std::nullopt;
  if (changesTakenBack_) changesTakenBack_ = kept;
  return kept;
}

void TranscriptionHistory::keepOwedChanges() {
  const auto unsaved = unsavedChanges();
  if (unsaved.empty()) {
    // The history file holds the list: what the kept files hold was deleted since.
    foundation::removeKeptFiles(unsavedRecordsFiles_);
    changesTakenBack_.reset();
    return;
  }
  // A failure here leaves the files as they were; the next save and the quit try again.
  std::string reason;
  writeUnsavedChanges(unsaved, reason);
}

bool TranscriptionHistory::keepUnsavedChanges() {
  const auto unsaved = unsavedChanges();
  if (unsaved.empty()) {
    keepOwedChanges();
    return true;
  }
  const std::string what = describeUnsavedChanges();
  std::string reason;
  if (const auto kept = writeUnsavedChanges(unsaved, reason)) {
    foundation::sayChangesKept(what, {saveFailureCause_, fileURL_.parent_path()}, *kept);
    log_.log(kLogCategory, foundation::DiagnosticLog::Level::warning, "history.unsaved_kept",
             "Kept the history changes the disk did not take in a file the next launch applies",
             {{"records", std::to_string(unsaved.records.size())},
              {"removed", std::to_string(unsaved.removed.size())},
              {"pathOnDisk", kept->file.string()},
              {"clearedByLogout", kept->clearedByLogout ? "true" : "false"}});
    return true;
  }
  std::string described;
  std::string identifiers;
  for (const auto& entry : unsaved.records) {
    described += "\n  " + describeRecord(entry);
    identifiers += (identifiers.empty() ? "" : ",") + entry.id.uuidString();
  }
  for (const auto& id : unsaved.removed) described += "\n  the deletion of " + id.uuidString();
  std::fprintf(stderr, "tavrin: lost %s that no disk could take (%s):%s\n", what.c_str(), reason.c_str(),
               described.c_str());
  log_.log(kLogCategory, foundation::DiagnosticLog::Level::error, "history.unsaved_lost",
           "Lost the history changes that no disk could take",
           {{"records", std::to_string(unsaved.records.size())},
            {"removed", std::to_string(unsaved.removed.size())},
            {"recordIDs", identifiers},
            {"reason", reason}});
  return false;
}

std::string TranscriptionHistory::encodedRecords(const std::vector<TranscriptionEntry>& records) {
  const auto options = foundation::JsonCodingOptions::referenceDate();
  foundation::Json file = foundation::Json::array();
  std::set<foundation::Uuid> unencodable;
  for (const TranscriptionEntry& entry : records) {
    try {
      file.push_back(foundation::encodeJsonValue(entry, options));
    } catch (const foundation::JsonEncodingError& error) {
      unencodable.insert(entry.id);
      if (unencodableRecords_.contains(entry.id)) continue;
      log_.log(kLogCategory, foundation::DiagnosticLog::Level::error, "history.record_not_saved",
               "Left a history record out of the file because it cannot be encoded",
               {{"recordID", entry.id.uuidString()},
                {"field", error.path()},
                {"reason", std::string(foundation::describe(error.code()))}});
    }
  }
  unencodableRecords_ = std::move(unencodable);
  return foundation::writeJson(file);
}

bool TranscriptionHistory::keepUnreadableFileAside() {
  const runtime::WallTime now = main_.clock().now();
  if (fileToMoveAside_) {
    std::error_code error;
    // A file gone meanwhile leaves nothing to keep.
    if (moveUnreadableFileAside(fileURL_, kFileName, now, error).empty() &&
        error != std::errc::no_such_file_or_directory) {
      saveFailed("move_unreadable_file_aside", error);
      return false;
    }
    fileToMoveAside_ = false;
  }
  if (unreadableFile_) {
    auto copy = keepUnreadableCopy(fileURL_.parent_path(), kFileName, *unreadableFile_, now);
    if (copy.empty()) {
      saveFailed("keep_unreadable_copy", {});
      return false;
    }
    unreadableFile_.reset();
    log_.log(kLogCategory, foundation::DiagnosticLog::Level::warning, "history.unreadable_kept_aside",
             "Kept history records that could not be read in a file beside the history",
             {{"records", unreadableRecordCount_ ? std::to_string(*unreadableRecordCount_) : "whole file"},
              {"pathOnDisk", copy.string()}});
    unreadableRecords_ =
        UnreadableRecords{std::exchange(unreadableRecordCount_, std::nullopt), std::move(copy)};
  }
  return true;
}

void TranscriptionHistory::saveFailed(std::string_view step, const std::error_code& error) {
  saveFailureCause_ = foundation::writeFailureCause(error, fileURL_.parent_path());
  std::string cause = std::string(step) + ": " + (error ? error.message() : std::string("failed"));
  if (saveFailure_.get() == cause) return;
  std::fprintf(stderr, "tavrin: could not save the history file (%s)\n", cause.c_str());
  log_.log(kLogCategory, foundation::DiagnosticLog::Level::error, "history.save_failed",
           "Could not save the history file; the next change tries again",
           {{"step", std::string(step)}, {"reason", error ? error.message() : std::string()}});
  saveFailure_.set(std::move(cause));
}

void TranscriptionHistory::prune() {
  const runtime::WallTime cutoff =
      main_.clock().now() -
      std::chrono::duration_cast<runtime::WallTime::duration>(std::chrono::duration<double>(maxAge));
  std::vector<TranscriptionEntry> kept;
  for (TranscriptionEntry& entry : entries_.get()) {
    if (entry.timestamp > cutoff) kept.push_back(std::move(entry));
  }
  if (kept.size() > static_cast<std::size_t>(maxEntries)) kept.resize(static_cast<std::size_t>(maxEntries));
  entries_.set(std::move(kept));
}

bool TranscriptionHistory::dropRetainedContent() {
  const std::vector<TranscriptionEntry> current = entries_.get();
  std::vector<TranscriptionEntry> stripped = current;
  for (TranscriptionEntry& entry : stripped) entry.retainedContent.reset();
  if (stripped == current) return false;
  entries_.set(std::move(stripped));
  return true;
}

void TranscriptionHistory::stripRetainedContent() {
  if (dropRetainedContent()) save();
}

std::optional<TranscriptionEntry> TranscriptionHistory::updateEntry(TranscriptionEntry entry) {
  std::vector<TranscriptionEntry> list = entries_.get();
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const TranscriptionEntry& e) { return e.id == entry.id; });
  if (it == list.end()) return std::nullopt;
  if (!contentRetentionEnabled_) entry.retainedContent.reset();
  *it = entry;
  entries_.set(std::move(list));
  prune();
  save();
  return entry;
}

void TranscriptionHistory::deleteEntry(const foundation::Uuid& id) {
  std::vector<TranscriptionEntry> list = entries_.get();
  std::erase_if(list, [&](const TranscriptionEntry& e) { return e.id == id; });
  entries_.set(std::move(list));
  save();
}

void TranscriptionHistory::clear() {
  entries_.set({});
  save();
}

}  // namespace tavrin::library
