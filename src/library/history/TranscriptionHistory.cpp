#include "library/history/TranscriptionHistory.h"

#include <fstream>
#include <iterator>

#include "foundation/AtomicFile.h"
#include "foundation/JsonError.h"
#include "library/UnreadableCopy.h"

namespace tavrin::library {
namespace {

constexpr std::string_view kFileName = "history.json";

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

template <class T>
std::optional<std::vector<T>> decodeList(const foundation::Json& json) {
  try {
    return foundation::decodeJsonValue<std::vector<T>>(json, foundation::JsonCodingOptions::referenceDate());
  } catch (const foundation::JsonDecodingError&) {
    return std::nullopt;
  }
}

}  // namespace

TranscriptionHistory::TranscriptionHistory(const foundation::AppDirectories& directories,
                                           const foundation::UserDefaults& defaults, runtime::Executor& main)
    : main_(main),
      contentRetentionEnabled_(defaults.boolean(kSaveRecentContentKey, true)),
      fileURL_(directories.applicationSupportDirectory / "Tavrin" / kFileName),
      entries_(main, {}) {
  std::error_code ignored;
  std::filesystem::create_directories(fileURL_.parent_path(), ignored);
  load();
}

void TranscriptionHistory::load() {
  const auto bytes = readWholeFile(fileURL_);
  if (!bytes) {
    entries_.set({});
    return;
  }
  foundation::Json json;
  try {
    json = foundation::parseJson(*bytes);
  } catch (const foundation::JsonDecodingError&) {
  }
  if (auto current = decodeList<TranscriptionEntry>(json)) {
    entries_.set(std::move(*current));
    prune();
    if (!contentRetentionEnabled_) stripRetainedContent();
    return;
  }
  if (auto legacy = decodeList<LegacyStoredTranscriptionEntry>(json)) {
    std::vector<TranscriptionEntry> converted;
    converted.reserve(legacy->size());
    for (const auto& record : *legacy)
      converted.push_back(migrateLegacyEntry(record, contentRetentionEnabled_));
    entries_.set(std::move(converted));
    prune();
    save();
    return;
  }
  if (!bytes->empty()) unreadableFile_ = *bytes;
  entries_.set({});
}

void TranscriptionHistory::save() {
  std::string json;
  try {
    json = foundation::encodeJson(entries_.get(), foundation::JsonCodingOptions::referenceDate());
  } catch (const foundation::JsonEncodingError&) {
    return;
  }
  if (unreadableFile_) {
    // A file we could not read is kept beside the new one, never just overwritten.
    if (keepUnreadableCopy(fileURL_.parent_path(), kFileName, *unreadableFile_, main_.clock().now()).empty())
      return;
    unreadableFile_.reset();
  }
  try {
    foundation::writeFileAtomically(fileURL_, json);
  } catch (const std::filesystem::filesystem_error&) {
  }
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
