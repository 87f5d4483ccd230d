#pragma once
// The changes the user made that a full or read-only disk did not take, over every store the
// user writes: the settings (the dictionary, the snippets and the privacy choices among them)
// and the history (new records, deletes, a cleared history). While one is owed it is said at
// once: on the pill, once until every store is saved again, and as the notice the dashboard
// shows above the page where the change was made and a set-up window above its step (with the
// privacy choice that is honoured in this run though not saved); it is written again every half
// minute and at quit, and each store keeps what its disk did not take for the next launch at each
// failed write and at the quit (which says on stderr where, and what a logout would lose). A
// launch that took such changes back while its disk still takes nothing says what a logout or
// restart would lose, and so does a run whose deletes a file in the runtime folder alone holds
// until the data folder takes writes, once that file is written. Main
// executor only; owned by the app state, which calls start() once built and teardown() at quit.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/PillErrorState.h"
#include "foundation/EventLog.h"
#include "foundation/LogWriter.h"
#include "foundation/UnsavedChanges.h"
#include "foundation/UserDefaults.h"
#include "library/history/TranscriptionHistory.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"
#include "runtime/Subscription.h"

namespace tavrin::app {

class UnsavedChanges final : public std::enable_shared_from_this<UnsavedChanges> {
 public:
  struct Services {
    runtime::RunLoop& main;
    foundation::UserDefaults& settings;
    library::TranscriptionHistory& history;
    foundation::LogWriter log;
    // The pill's card: what could not be saved and what the user can do; it takes no keyboard.
    std::function<void(foundation::WriteFailureCause cause, UnwritableFolder folder, std::string body)>
        showOnPill;
  };
  explicit UnsavedChanges(Services services);
  ~UnsavedChanges();
  UnsavedChanges(const UnsavedChanges&) = delete;
  UnsavedChanges& operator=(const UnsavedChanges&) = delete;

  // Listens to the stores and says what a launch found owed.
  void start();
  // What the dashboard says above its pages, and a set-up window above its step; none while
  // every store holds every change.
  runtime::Published<std::optional<std::string>> notice;
  // Writes what is owed now (the notice's button, and the half-minute retry).
  void retryNow();
  // The quit: stops the retry, writes once more, and keeps what is still owed.
  void teardown();

 private:
  // What is owed now, why, and what a logout would lose.
  struct Owed {
    std::vector<std::string> what{};  // "your dictionary", "the history", ...
    foundation::UnsavedWriteFailure failure{};
    UnwritableFolder folder = UnwritableFolder::data;
    std::optional<bool> unsavedContentRetention{};  // the privacy choice in force, while not saved
    std::optional<foundation::KeptChangesFile> takenBackVolatile{};
    std::optional<library::TranscriptionHistory::DeletesKeptInRuntimeFolder> deletesKeptVolatile{};
  };
  std::optional<Owed> owed();
  // Publishes the notice, tells the pill once and runs the retry while anything is owed.
  void refresh();
  void refreshLater();

  runtime::RunLoop& main_;
  foundation::UserDefaults& settings_;
  library::TranscriptionHistory& history_;
  foundation::EventLog log_;
  std::function<void(foundation::WriteFailureCause, UnwritableFolder, std::string)> showOnPill_;
  // The user changed the privacy choice in this run: only then is it called theirs (the launch
  // stores the app's own default, which the user did not choose).
  bool contentRetentionChosen_ = false;
  std::vector<runtime::Subscription> subscriptions_;
  foundation::UserDefaults::Observation settingsChanges_;
  std::optional<runtime::Timer> retryTimer_;
  // The pill told of this spell of failing writes; it tells again once all was saved.
  bool toldOnPill_ = false;
};

}  // namespace tavrin::app
