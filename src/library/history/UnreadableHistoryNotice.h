#pragma once
// The notice of history records that could not be read and of the copy they are kept in. The
// history store tells of them once, in the run that found them; the notice keeps them in the
// settings until the user dismisses it, so it is still there in later launches, and remembers
// whether it was told once outside the History page (on the pill). Changes an earlier quit kept
// that a launch left untaken (their folder gone, or another's) are told each launch the same way,
// the history's and the settings' own alike, each in a notice of its own: the history's first,
// then the settings'. Main executor only.

#include <optional>
#include <string>
#include <string_view>

#include "foundation/UserDefaults.h"
#include "library/history/TranscriptionHistory.h"

namespace tavrin::library {

class UnreadableHistoryNotice {
 public:
  using Records = TranscriptionHistory::UnreadableRecords;
  static constexpr std::string_view kDefaultsKey = "history.unreadableRecordsNotice";
  static constexpr std::string_view kSettingsDefaultsKey = "settings.untakenKeptChangesNotice";

  // Both must outlive the notice; `defaults` is the settings store, whose untaken kept changes
  // the notice takes here.
  UnreadableHistoryNotice(TranscriptionHistory& history, foundation::UserDefaults& defaults);

  // What the notice tells of: the latest the history kept aside, else the settings' untaken
  // changes; none when there is nothing to tell or the user dismissed it.
  std::optional<Records> current();
  // The user has read the current one: it goes, in this launch and the next ones.
  void dismiss();
  // What to tell outside the History page: the first notice not told there yet.
  std::optional<Records> untoldElsewhere();
  // That one was told outside the History page; it is not again.
  void markToldElsewhere();

 private:
  // Moves what the history kept aside since into the settings.
  void takeFromHistory();

  TranscriptionHistory& history_;
  foundation::UserDefaults& defaults_;
};

// What could not be read, as a sentence begins with it: "The history file", "2 history entries",
// or for a file of changes an earlier quit kept, "The history changes Tavrin kept when it last
// quit", "1 history entry Tavrin kept when it last quit"; for changes kept for a folder that no
// longer exists or another's, "3 history changes Tavrin kept when it last quit" ("1 setting
// change …" for the settings').
std::string unreadableHistorySubject(const UnreadableHistoryNotice::Records& records);
// What befell them, as the pill's title says it: "… could not be read", or for a folder that no
// longer exists or another's, "… could not be taken back".
std::string unreadableHistoryTitle(const UnreadableHistoryNotice::Records& records);
// The notice as History shows it: what could not be read (or taken back, and why) and where it is
// kept.
std::string unreadableHistoryText(const UnreadableHistoryNotice::Records& records);

}  // namespace tavrin::library
