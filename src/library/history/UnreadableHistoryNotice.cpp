#include "library/history/UnreadableHistoryNotice.h"

#include <array>

namespace tavrin::library {
namespace {

// The stored form: {"count": <records, or null for the whole file>, "keptCopy": <path>,
// "toldElsewhere": <bool>, "keptChanges": <bool, absent in earlier builds' notices>,
// "goneFolder": <path, only for changes kept for a data folder that no longer exists>,
// "belongsTo": <path, only for changes kept for another data folder that still exists>}. The
// settings' own such changes are stored in that form under a key of their own.
struct StoredNotice {
  UnreadableHistoryNotice::Records records;
  bool toldElsewhere = false;
};

// The history's notice, then the settings'.
constexpr std::array<std::string_view, 2> kNoticeKeys = {UnreadableHistoryNotice::kDefaultsKey,
                                                         UnreadableHistoryNotice::kSettingsDefaultsKey};

std::optional<StoredNotice> readNotice(const foundation::UserDefaults& defaults, std::string_view key) {
  const auto stored = defaults.json(key);
  if (!stored || !stored->is_object()) return std::nullopt;
  const auto copy = stored->find("keptCopy");
  if (copy == stored->end() || !copy->is_string()) return std::nullopt;
  StoredNotice notice;
  notice.records.keptCopy = copy->get<std::string>();
  notice.records.ofSettings = key == UnreadableHistoryNotice::kSettingsDefaultsKey;
  if (const auto count = stored->find("count"); count != stored->end() && count->is_number_unsigned())
    notice.records.count = count->get<std::size_t>();
  if (const auto told = stored->find("toldElsewhere"); told != stored->end() && told->is_boolean())
    notice.toldElsewhere = told->get<bool>();
  if (const auto kept = stored->find("keptChanges"); kept != stored->end() && kept->is_boolean())
    notice.records.ofKeptChanges = kept->get<bool>();
  if (const auto gone = stored->find("goneFolder"); gone != stored->end() && gone->is_string())
    notice.records.goneFolder = gone->get<std::string>();
  if (const auto owner = stored->find("belongsTo"); owner != stored->end() && owner->is_string())
    notice.records.belongsTo = owner->get<std::string>();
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
  if (notice.records.belongsTo) stored["belongsTo"] = notice.records.belongsTo->string();
  defaults.setJson(notice.records.ofSettings ? UnreadableHistoryNotice::kSettingsDefaultsKey
                                             : UnreadableHistoryNotice::kDefaultsKey,
                   std::move(stored));
}

// The first notice stored, the history's before the settings', that `wanted` takes.
template <class Wanted>
std::optional<StoredNotice> firstNotice(const foundation::UserDefaults& defaults, Wanted wanted) {
  for (const auto key : kNoticeKeys)
    if (auto notice = readNotice(defaults, key); notice && wanted(*notice)) return notice;
  return std::nullopt;
}

bool anyNotice(const StoredNotice&) { return true; }
bool untold(const StoredNotice& notice) { return !notice.toldElsewhere; }

}  // namespace

std::string unreadableHistorySubject(const UnreadableHistoryNotice::Records& records) {
  const std::string kept = records.ofKeptChanges ? " Tavrin kept when it last quit" : "";
  if (records.goneFolder || records.belongsTo) {
    const std::size_t count = records.count.value_or(0);
    const std::string_view what = records.ofSettings ? " setting change" : " history change";
    return std::to_string(count) + std::string(what) + (count == 1 ? "" : "s") + kept;
  }
  if (!records.count) return records.ofKeptChanges ? "The history changes" + kept : "The history file";
  if (*records.count == 1) return "1 history entry" + kept;
  return std::to_string(*records.count) + " history entries" + kept;
}

std::string unreadableHistoryTitle(const UnreadableHistoryNotice::Records& records) {
  return unreadableHistorySubject(records) +
         (records.goneFolder || records.belongsTo ? " could not be taken back" : " could not be read");
}

std::string unreadableHistoryText(const UnreadableHistoryNotice::Records& records) {
  const std::string folder = records.ofSettings ? "settings folder " : "data folder ";
  const std::string keptUntilLogout =
      ". The file is kept in " + records.keptCopy.string() + " until a logout or restart clears that folder.";
  if (records.goneFolder)
    return unreadableHistoryTitle(records) + ", as the " + folder + records.goneFolder->string() +
           " no longer exists" + keptUntilLogout;
  if (records.belongsTo)
    return unreadableHistoryTitle(records) + ", as " + (records.count == 1U ? "it belongs" : "they belong") +
           " to the " + folder + records.belongsTo->string() + ", not to this one" + keptUntilLogout +
           " Tavrin takes " + (records.count == 1U ? "it" : "them") +
           " back when it starts with that folder.";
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
  // The settings find theirs once, when they load; each launch says it again.
  if (const auto untaken = defaults_.keptChangesNotTaken()) {
    Records records{untaken->count, untaken->file, true};
    (untaken->folderGone ? records.goneFolder : records.belongsTo) = untaken->folder;
    records.ofSettings = true;
    writeNotice(defaults_, {std::move(records), false});
  }
}

void UnreadableHistoryNotice::takeFromHistory() {
  const auto& found = history_.unreadableRecords();
  if (!found) return;
  writeNotice(defaults_, {*found, false});
  history_.dismissUnreadableRecords();
}

std::optional<UnreadableHistoryNotice::Records> UnreadableHistoryNotice::current() {
  takeFromHistory();
  const auto notice = firstNotice(defaults_, anyNotice);
  if (!notice) return std::nullopt;
  return notice->records;
}

void UnreadableHistoryNotice::dismiss() {
  takeFromHistory();
  if (const auto notice = firstNotice(defaults_, anyNotice))
    defaults_.remove(notice->records.ofSettings ? kSettingsDefaultsKey : kDefaultsKey);
}

std::optional<UnreadableHistoryNotice::Records> UnreadableHistoryNotice::untoldElsewhere() {
  takeFromHistory();
  const auto notice = firstNotice(defaults_, untold);
  if (!notice) return std::nullopt;
  return notice->records;
}

void UnreadableHistoryNotice::markToldElsewhere() {
  auto notice = firstNotice(defaults_, untold);
  if (!notice) return;
  notice->toldElsewhere = true;
  writeNotice(defaults_, *notice);
}

}  // namespace tavrin::library
