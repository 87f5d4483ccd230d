#include "library/history/TranscriptionHistory.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

#include "foundation/AtomicFile.h"
#include "foundation/JsonError.h"
#include "foundation/JsonWriter.h"
#include "library/UnreadableCopy.h"

namespace tavrin::library {
namespace {

constexpr std::string_view kFileName = "history.json";
constexpr std::string_view kLogCategory = "history";

// The file's bytes; none when it cannot be read (also when it is not a regular file,
// which could block a reader or is not ours to read).
std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

template <class T>
std::optional<T> decodeRecord(const foundation::Json& json) {
  try {
    return foundation::decodeJsonValue<T>(json, foundation::JsonCodingOptions::referenceDate());
  } catch (const foundation::JsonDecodingError&) {
    return std::nullopt;
  }
}

}  // namespace

TranscriptionHistory::TranscriptionHistory(const foundation::AppDirectories& directories,
                                           const foundation::UserDefaults& defaults, runtime::Executor& main,
                                           foundation::DiagnosticLog& log)
    : main_(main),
      log_(log),
      contentRetentionEnabled_(defaults.boolean(kSaveRecentContentKey, true)),
      fileURL_(directories.applicationSupportDirectory / "Tavrin" / kFileName),
      entries_(main, {}) {
  std::error_code ignored;
  std::filesystem::create_directories(fileURL_.parent_path(), ignored);
  // Writes a killed process never finished leave their temporary files behind.
  foundation::removeStaleTemporaryFiles(fileURL_.parent_path());
  load();
}

void TranscriptionHistory::load() {
  const auto bytes = readWholeFile(fileURL_);
  if (!bytes) {
    std::error_code error;
    // Missing (also behind a dangling link) is a first start; anything else there is kept.
    fileToMoveAside_ = std::filesystem::exists(fileURL_, error);
    entries_.set({});
    return;
  }
  foundation::Json json;
  try {
    json = foundation::parseJson(*bytes);
  } catch (const foundation::JsonDecodingError&) {
  }
  if (!json.is_array()) {
    entries_.set({});
    if (bytes->empty()) return;
    unreadableFile_ = *bytes;
    unreadableRecordCount_.reset();
    save();
    return;
  }
  // One record that does not decode must not hide the others: each is read on its own,
  // in the current layout or the former one.
  std::vector<TranscriptionEntry> list;
  foundation::Json unreadable = foundation::Json::array();
  bool converted = false;
  for (const foundation::Json& record : json) {
    if (auto current = decodeRecord<TranscriptionEntry>(record)) {
      list.push_back(std::move(*current));
    } else if (auto legacy = decodeRecord<LegacyStoredTranscriptionEntry>(record)) {
      list.push_back(migrateLegacyEntry(*legacy, contentRetentionEnabled_));
      converted = true;
    } else {
      unreadable.push_back(record);
    }
  }
  entries_.set(std::move(list));
  prune();
  if (!unreadable.empty()) {
    unreadableFile_ = foundation::writeJson(unreadable);
    unreadableRecordCount_ = unreadable.size();
  }
  if (!contentRetentionEnabled_) stripRetainedContent();
  // The file is rewritten at once without what was kept aside, so it is found and told once.
  if (converted || unreadableFile_) save();
}

bool TranscriptionHistory::save() {
  const std::string json = encodedFile();
  if (!keepUnreadableFileAside()) return false;
  try {
    foundation::writeFileAtomically(fileURL_, json);
  } catch (const std::filesystem::filesystem_error& error) {
    saveFailed("write", error.code());
    return false;
  }
  loggedSaveFailure_.reset();
  return true;
}

std::string TranscriptionHistory::encodedFile() {
  const auto options = foundation::JsonCodingOptions::referenceDate();
  foundation::Json file = foundation::Json::array();
  std::set<foundation::Uuid> unencodable;
  for (const TranscriptionEntry& entry : entries_.get()) {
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
  std::string cause = std::string(step) + ": " + (error ? error.message() : std::string("failed"));
  if (loggedSaveFailure_ == cause) return;
  std::fprintf(stderr, "tavrin: could not save the history file (%s)\n", cause.c_str());
  log_.log(kLogCategory, foundation::DiagnosticLog::Level::error, "history.save_failed",
           "Could not save the history file; the next change tries again",
           {{"step", std::string(step)}, {"reason", error ? error.message() : std::string()}});
  loggedSaveFailure_ = std::move(cause);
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

void TranscriptionHistory::stripRetainedContent() {
  const std::vector<TranscriptionEntry> current = entries_.get();
  std::vector<TranscriptionEntry> stripped = current;
  for (TranscriptionEntry& entry : stripped) entry.retainedContent.reset();
  if (stripped == current) return;
  entries_.set(std::move(stripped));
  save();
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
