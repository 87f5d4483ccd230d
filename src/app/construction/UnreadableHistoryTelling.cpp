// History records that could not be read, and kept changes a launch left untaken, told once
// outside History: the pill's card, the first time the app is ready after they were found, in
// this launch or a later one.
#include "app/AppState.h"
#include "app/pill/PillPresenter.h"
#include "library/history/UnreadableHistoryNotice.h"

namespace tavrin::app {

void AppState::tellUnreadableHistoryOnce() {
  const auto untold = unreadableHistoryNotice_->untoldElsewhere();
  if (!untold) return;
  const auto file = untold->goneFolder      ? pill_errors::HistoryUnreadableFile::goneFolder
                    : untold->belongsTo     ? pill_errors::HistoryUnreadableFile::anotherFolder
                    : untold->ofKeptChanges ? pill_errors::HistoryUnreadableFile::keptChanges
                                            : pill_errors::HistoryUnreadableFile::history;
  const auto card = pill_errors::historyUnreadable(
      library::unreadableHistoryTitle(*untold), file,
      untold->ofSettings ? UnwritableFolder::settings : UnwritableFolder::data);
  pillPresenter_->presentPillError(card);
  // Another card may own the pill (missing permissions): the next ready launch tells it.
  if (pillPresenter_->pillErrorState().get() == card) unreadableHistoryNotice_->markToldElsewhere();
}

}  // namespace tavrin::app
