#pragma once
// The dashboard's activity page: the last seven days in two counters, then the history,
// filtered by kind, grouped by day into rounded cards, twenty entries at a time, with load
// more and clear (after a confirmation). A click on a row asks the dashboard to show its
// detail. While the history holds nothing the getting-started view stands in its place.
// Above both, until dismissed (in this launch or a later one), a notice of history records
// the store could not read and where it kept them.
// It redraws whenever the store publishes its list. Main thread only.

#include <QMessageBox>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

#include "library/history/TranscriptionHistory.h"
#include "library/history/UnreadableHistoryNotice.h"
#include "shortcuts/ShortcutBinding.h"
#include "ui/design/AppButton.h"
#include "ui/design/AppMenuPicker.h"
#include "ui/design/AppText.h"
#include "ui/library/ActivityListModel.h"
#include "ui/library/ActivityRow.h"

namespace tavrin::ui::library {

class ActivityGettingStartedView;

struct RecentDictationsServices {
  tavrin::library::TranscriptionHistory& history;
  // What the history could not read, told above the list until the user dismisses it.
  tavrin::library::UnreadableHistoryNotice& unreadableNotice;
  ActivityRowServices rows;
  runtime::Published<shortcuts::ShortcutBinding>& dictationShortcut;
  runtime::Published<shortcuts::ShortcutBinding>& commandShortcut;
  // Ask runs only with an account service; without one nothing teaches its key.
  bool askAvailable = true;
};

class RecentDictationsPane : public QWidget {
 public:
  RecentDictationsPane(const RecentDictationsServices& services,
                       std::function<void(const TranscriptionEntry&)> onShowDetail,
                       QWidget* parent = nullptr);

  // Redraws from the store's current list (the store's changes call it).
  void reload();
  const ActivityListModel& model() const { return model_; }
  bool showsGettingStarted() const;
  design::AppMenuPicker& filterMenu() const { return *filterMenu_; }
  design::AppButton& loadMoreButton() const { return *loadMore_; }
  design::AppButton& clearButton() const { return *clear_; }
  // The open clear confirmation, if any.
  QMessageBox* clearConfirmation() const { return confirmation_.data(); }
  QWidget& listArea() const { return *list_; }
  // The notice of unreadable records; hidden when there is none.
  QWidget& unreadableNotice() const { return *unreadableNotice_; }
  design::AppText& unreadableNoticeText() const { return *unreadableNoticeText_; }
  design::AppButton& unreadableNoticeDismissButton() const { return *unreadableNoticeDismiss_; }
  // The counters' value texts: dictations, then Ask.
  const std::vector<design::AppText*>& metricValues() const { return metricValues_; }

 private:
  QWidget* makeListPage();
  QWidget* makeUnreadableNotice();
  void showUnreadableNotice();
  void rebuildList(const std::vector<TranscriptionEntry>& entries);
  QWidget* makeRowItem(const HistoryListItem& item);
  void askToClear();

  RecentDictationsServices services_;
  std::function<void(const TranscriptionEntry&)> onShowDetail_;
  ActivityListModel model_;
  QWidget* unreadableNotice_;
  design::AppText* unreadableNoticeText_;
  design::AppButton* unreadableNoticeDismiss_;
  QStackedLayout* pages_;
  ActivityGettingStartedView* gettingStarted_;
  QWidget* listPage_;
  design::AppMenuPicker* filterMenu_;
  QWidget* list_;
  QVBoxLayout* listLayout_;
  design::AppButton* loadMore_;
  design::AppButton* clear_;
  std::vector<design::AppText*> metricValues_;
  QPointer<QMessageBox> confirmation_;
  runtime::Subscription subscription_;
};

}  // namespace tavrin::ui::library
