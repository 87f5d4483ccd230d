#include "library/history/UnreadableHistoryNotice.h"

namespace tavrin::library {
namespace {

// The stored form: {"count": <records, or null for the whole file>, "keptCopy": <path>,
// "toldElsewhere": <bool>, "keptChanges": <bool, absent in earlier builds' notices>,
// "goneFolder": <path, only for changes kept for a data folder that no longer exists>}.
struct StoredNotice {
  UnreadableHistoryNotice::Records records;
  bool toldElsewhere = false;
};

std::optional<StoredNotice> readNotice(const foundation::UserDefaults& defaults) {
  const auto stored = defaults.json(UnreadableHistoryNotice::kDefaultsKey);
  if (!stored || !stored->is_object()) return std::nullopt;
  const auto copy = stored->find("keptCopy");
  if (copy == stored->end() || !copy->is_string()) return std::nullopt;
  StoredNotice notice;
  notice.records.keptCopy = copy->get<std::string>();
  if (const auto count = stored->find("count"); count != stored->end() && count->is_number_unsigned())
    notice.records.count = count->get<std::size_t>();
  if (const auto told = stored->find("toldElsewhere"); told != stored->end() && told->is_boolean())
    notice.toldElsewhere = told->get<bool>();
  if (const auto kept = stored->find("keptChanges"); kept != stored->end() && kept->is_boolean())
    notice.records.ofKeptChanges = kept->get<bool>();
  if (const auto gone = stored->find("goneFolder"); gone != stored->end() && gone->is_string())
    notice.records.goneFolder = gone->get<std::string>();
  return notice;
}

void writeNotice(foundation::UserDefaults& defaults, const StoredNotice& notice) {
  foundation::Json stored = foundation::Json::object();
  stored["count"] =
      notice.records.count ? foundation::Json(*notice.records.count) : foundation::Json(nullptr);
  stored["keptCopy"] = notice.records.keptCopy.string();
  stored["toldElsewhere"] = notice.toldElsewhere;
  stored["keptChanges"] = notice.records.ofKeptChanges;
  if (notice.records.goneFolder) stored["goneFolder"] = notice.records.goneFolder->string();
  defaults.setJson(UnreadableHistoryNotice::kDefaultsKey, std::move(stored));
}

}  // namespace

std::string unreadableHistorySubject(const UnreadableHistoryNotice::Records& records) {
  const std::string kept = records.ofKeptChanges ? " Tavrin kept when it last quit" : "";
  if (records.goneFolder) {
    const std::size_t count = records.count.value_or(0);
    return std::to_string(count) + (count == 1 ? " history change" : " history changes") + kept;
  }
  if (!records.count) return records.ofKeptChanges ? "The history changes" + kept : "The history file";
  if (*records.count == 1) return "1 history entry" + kept;
  return std::to_string(*records.count) + " history entries" + kept;
}

std::string unreadableHistoryTitle(const UnreadableHistoryNotice::Records& records) {
  return unreadableHistorySubject(records) +
         (records.goneFolder ? " could not be taken back" : " could not be read");
}

std::string unreadableHistoryText(const UnreadableHistoryNotice::Records& records) {
  if (records.goneFolder)
    return unreadableHistoryTitle(records) + ", as the data folder " + records.goneFolder->string() +
           " no longer exists. The file is kept in " + records.keptCopy.string() +
           " until a logout or restart clears that folder.";
  const std::string_view which = records.count           ? (*records.count == 1 ? "It is" : "They are")
                                 : records.ofKeptChanges ? "The file is"
                                                         : "Its content is";
  return unreadableHistoryTitle(records) + ". " + std::string(which) + " kept in " +
         records.keptCopy.string();
}

UnreadableHistoryNotice::UnreadableHistoryNotice(TranscriptionHistory& history,
                                                 foundation::UserDefaults& defaults)
    : history_(history), defaults_(defaults) {
  takeFromHistory();
}

void UnreadableHistoryNotice::takeFromHistory() {
  const auto& found = history_.unreadableRecords();
  if (!found) return;
  writeNotice(defaults_, {*found, false});
  history_.dismissUnreadableRecords();
}

std::optional<UnreadableHistoryNotice::Records> UnreadableHistoryNotice::current() {
  takeFromHistory();
  const auto notice = readNotice(defaults_);
  if (!notice) return std::nullopt;
  return notice->records;
}

void UnreadableHistoryNotice::dismiss() {
  takeFromHistory();
  defaults_.remove(kDefaultsKey);
}

std::optional<UnreadableHistoryNotice::Records> UnreadableHistoryNotice::untoldElsewhere() {
  takeFromHistory();
  const auto notice = readNotice(defaults_);
  if (!notice || notice->toldElsewhere) return std::nullopt;
  return notice->records;
}

void UnreadableHistoryNotice::markToldElsewhere() {
  auto notice = readNotice(defaults_);
  if (!notice || notice->toldElsewhere) return;
  notice->toldElsewhere = true;
  writeNotice(defaults_, *notice);
}

}  // namespace tavrin::library
