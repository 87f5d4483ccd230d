#include "library/history/UnreadableHistoryNotice.h"

namespace tavrin::library {
namespace {

// The stored form: {"count": <records, or null for the whole file>, "keptCopy": <path>,
// "toldElsewhere": <bool>}.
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
  return notice;
}

void writeNotice(foundation::UserDefaults& defaults, const StoredNotice& notice) {
  foundation::Json stored = foundation::Json::object();
  stored["count"] =
      notice.records.count ? foundation::Json(*notice.records.count) : foundation::Json(nullptr);
  stored["keptCopy"] = notice.records.keptCopy.string();
  stored["toldElsewhere"] = notice.toldElsewhere;
  defaults.setJson(UnreadableHistoryNotice::kDefaultsKey, std::move(stored));
}

}  // namespace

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
