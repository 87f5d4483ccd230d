// History records that could not be read, told once outside History: the pill's card, the
// first time the app is ready after the damage was found, in this launch or a later one.
#include "app/AppState.h"
#include "app/pill/PillPresenter.h"
#include "library/history/UnreadableHistoryNotice.h"

namespace tavrin::app {

void AppState::tellUnreadableHistoryOnce() {
  const auto untold = unreadableHistoryNotice_->untoldElsewhere();
  if (!untold) return;
  const auto file = untold->goneFolder      ? pill_errors::HistoryUnreadableFile::goneFolder
                    : untold->ofKeptChanges ? pill_errors::HistoryUnreadableFile::keptChanges
                                            : pill_errors::HistoryUnreadableFile::history;
  const auto card = pill_errors::historyUnreadable(library::unreadableHistoryTitle(*untold), file);
  pillPresenter_->presentPillError(card);
  // Another card may own the pill (missing permissions): the next ready launch tells it.
  if (pillPresenter_->pillErrorState().get() == card) unreadableHistoryNotice_->markToldElsewhere();
}

}  // namespace tavrin::app
