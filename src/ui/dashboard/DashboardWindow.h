#pragma once
// The main window: a sidebar of pages and the page host beside it. Each page is made by its
// factory the first time the window shows it, and kept; an item without a registered page
// shows only its header. Editors open above the pages on a scrim (presentModal). Closing the
// window hides it; the application keeps running. Main thread only.

#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "app/state/AppStateEnums.h"
#include "ui/design/AppIcon.h"

class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tavrin::ui::dashboard {

class DashboardModalLayer;

// The window's pages, in sidebar order; `recent` is the activity page ("Dashboard").
enum class DashboardItem { recent, dictionary, snippets, ask, settings };
inline constexpr std::array kDashboardItems = {DashboardItem::recent, DashboardItem::dictionary,
                                               DashboardItem::snippets, DashboardItem::ask,
                                               DashboardItem::settings};
std::string_view dashboardItemName(DashboardItem item);

// A page that can bring one of its parts into view when the window opens on it with a focus.
class DashboardPageFocus {
 public:
  virtual ~DashboardPageFocus() = default;
  virtual void focus(app::AISettingsFocusTarget target) = 0;
};

class DashboardWindow : public QWidget {
 public:
  // Makes the page; the window owns what it returns. A page that derives from
  // DashboardPageFocus receives the focus the window is shown with.
  using PageFactory = std::function<QWidget*(DashboardWindow&)>;

  explicit DashboardWindow(QWidget* parent = nullptr);
  ~DashboardWindow() override;

  // Puts the page under `item` with its sidebar title and icon, replacing the one there (a
  // page already made is dropped and made again the next time it shows).
  void addPage(DashboardItem item, const QString& title, design::AppIcon icon, PageFactory factory);

  using QWidget::show;
  // Opens the window on `page` (making it or reusing it), centred on its first showing, in
  // front, and gives it the keyboard when `activate`.
  void show(DashboardItem page, std::optional<app::AISettingsFocusTarget> focus = std::nullopt,
            bool activate = true);
  void select(DashboardItem item);

  DashboardItem currentItem() const { return current_; }
  // The settings focus the window was last shown with; cleared when another page is shown.
  std::optional<app::AISettingsFocusTarget> settingsFocusTarget() const { return settingsFocus_; }
  // The page made for `item`, or null while it is not made.
  QWidget* page(DashboardItem item) const;
  QString pageTitle(DashboardItem item) const;

  // Shows `card` centred above the pages on a scrim; a click on the scrim runs `onDismiss`
  // (which is expected to call dismissModal, as the card's Cancel would). One at a time: a
  // new card replaces the one shown, without running its dismissal.
  void presentModal(QWidget* card, std::function<void()> onDismiss);
  void dismissModal();
  bool hasModal() const;
  // A click on the scrim, as the user makes it.
  void dismissModalFromScrim();
  // The layer those cards show on, for views that present cards of their own.
  DashboardModalLayer& modalLayer() { return *modal_; }

  // The strip above the pages for notices (paused shortcuts, missing permissions, ...).
  QVBoxLayout& bannerArea() { return *banners_; }

  // Shows a Quit button under the sidebar: where no tray runs, the window is the only way
  // out of the app.
  void offerQuit(std::function<void()> quit);
  QPushButton& quitButton() { return *quit_; }

 private:
  struct Slot {
    QString title;
    design::AppIcon icon = design::AppIcon::dashboard;
    PageFactory factory;
    QWidget* host = nullptr;
    QWidget* page = nullptr;
  };
  Slot& slot(DashboardItem item);
  const Slot& slot(DashboardItem item) const;
  void makePageIfNeeded(Slot& slot);
  void refreshSidebarItem(DashboardItem item);
  // The shown page's item selected again when nothing in the sidebar is.
  void reselectCurrentItem();

  std::array<Slot, kDashboardItems.size()> slots_;
  QListWidget* sidebar_;
  QPushButton* quit_;
  QStackedWidget* pages_;
  QVBoxLayout* banners_;
  DashboardModalLayer* modal_;
  DashboardItem current_ = DashboardItem::recent;
  std::optional<app::AISettingsFocusTarget> settingsFocus_;
  bool placed_ = false;
};

}  // namespace tavrin::ui::dashboard
