#include "ui/dashboard/DashboardWindow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <cassert>

#include "ui/dashboard/DashboardModalLayer.h"
#include "ui/design/AppPalette.h"
#include "ui/design/DashboardPageHeader.h"
#include "ui/design/IconLibrary.h"
#include "ui/design/WidgetColors.h"

namespace tavrin::ui::dashboard {
namespace {

constexpr int kSidebarWidth = 200;
constexpr int kSidebarIconSize = 16;
constexpr int kSidebarFocusRingWidth = 2;

std::size_t dashboardSlotIndex(DashboardItem item) { return static_cast<std::size_t>(item); }

// What an item shows until its page is registered.
QWidget* makeHeaderOnlyPage(const QString& title) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->addWidget(new design::DashboardPageHeader(title, std::nullopt));
  layout->addStretch(1);
  return page;
}

struct DefaultDashboardPage {
  const char* title;
  design::AppIcon icon;
};

DefaultDashboardPage defaultDashboardPage(DashboardItem item) {
  switch (item) {
    case DashboardItem::recent:
      return {"Dashboard", design::AppIcon::dashboard};
    case DashboardItem::dictionary:
      return {"Dictionary", design::AppIcon::dictionary};
    case DashboardItem::snippets:
      return {"Snippets", design::AppIcon::snippets};
    case DashboardItem::ask:
      return {"Ask", design::AppIcon::ask};
    case DashboardItem::settings:
      return {"Settings", design::AppIcon::settings};
  }
  return {"", design::AppIcon::dashboard};
}

// The sidebar's items as the style paints them, and while the sidebar has the keyboard a ring
// in the label colour around the current item (whose selection fill is the accent colour): the
// style shows no focus of its own there.
class SidebarItemDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    if (!(option.state & QStyle::State_HasFocus) || !option.widget) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(
        QPen(design::resolvedFor(*option.widget, design::AppPalette::label()), kSidebarFocusRingWidth));
    painter->setBrush(Qt::NoBrush);
    const qreal inset = kSidebarFocusRingWidth / 2.0;
    painter->drawRoundedRect(QRectF(option.rect).adjusted(inset, inset, -inset, -inset), 5, 5);
    painter->restore();
  }
};

}  // namespace

std::string_view dashboardItemName(DashboardItem item) {
  switch (item) {
    case DashboardItem::recent:
      return "recent";
    case DashboardItem::dictionary:
      return "dictionary";
    case DashboardItem::snippets:
      return "snippets";
    case DashboardItem::ask:
      return "ask";
    case DashboardItem::settings:
      return "settings";
  }
  return "";
}

DashboardWindow::DashboardWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      sidebar_(new QListWidget(this)),
      quit_(new QPushButton(QStringLiteral("Quit Tavrin"), this)),
      pages_(new QStackedWidget(this)),
      banners_(new QVBoxLayout),
      modal_(nullptr) {
  setWindowTitle(QStringLiteral("Tavrin"));
  setObjectName(QStringLiteral("DashboardWindow"));
  resize(960, 640);
  setMinimumSize(720, 480);

  sidebar_->setFixedWidth(kSidebarWidth);
  sidebar_->setFrameShape(QFrame::NoFrame);
  sidebar_->setIconSize(QSize(kSidebarIconSize, kSidebarIconSize));
  sidebar_->setAccessibleName(QStringLiteral("Sidebar"));
  sidebar_->setItemDelegate(new SidebarItemDelegate(sidebar_));
  sidebar_->setStyleSheet(
      QStringLiteral("QListWidget { padding: 12px 8px; } QListWidget::item { padding: 5px 6px; }"));

  auto* content = new QVBoxLayout;
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(0);
  banners_->setContentsMargins(16, 0, 16, 0);
  content->addLayout(banners_);
  content->addWidget(pages_, 1);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* sidebarColumn = new QVBoxLayout;
  sidebarColumn->setContentsMargins(0, 0, 0, 0);
  sidebarColumn->setSpacing(0);
  sidebarColumn->addWidget(sidebar_, 1);
  quit_->setAccessibleName(QStringLiteral("Quit Tavrin"));
  quit_->setFixedWidth(kSidebarWidth - 24);
  quit_->hide();
  sidebarColumn->addWidget(quit_, 0, Qt::AlignHCenter);
  sidebarColumn->addSpacing(12);
  layout->addLayout(sidebarColumn);
  layout->addLayout(content, 1);

  for (const DashboardItem item : kDashboardItems) {
    Slot& entry = slot(item);
    const auto defaults = defaultDashboardPage(item);
    entry.title = QString::fromUtf8(defaults.title);
    entry.icon = defaults.icon;
    entry.host = new QWidget(pages_);
    auto* hostLayout = new QVBoxLayout(entry.host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(entry.host);
    sidebar_->addItem(new QListWidgetItem);
    refreshSidebarItem(item);
  }
  modal_ = new DashboardModalLayer(this);
  // The first page is made when the window first shows.
  sidebar_->setCurrentRow(0);
  pages_->setCurrentIndex(0);

  QObject::connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0 && row < static_cast<int>(kDashboardItems.size())) select(kDashboardItems[row]);
  });
  // A screen reader's activation of an item toggles its selection without making it current:
  // the view's selection is cleared, then the item selected. Another item selected so opens its
  // page, as a click does; the shown page's item, unselected so, is selected again once the
  // toolkit is done, as a click would leave it.
  QObject::connect(sidebar_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   [this](const QItemSelection& selected, const QItemSelection&) {
                     for (const QModelIndex& index : selected.indexes()) {
                       const int row = index.row();
                       if (row >= 0 && row < static_cast<int>(kDashboardItems.size()) &&
                           kDashboardItems[row] != current_) {
                         select(kDashboardItems[row]);
                         return;
                       }
                     }
                     if (!sidebar_->selectionModel()->hasSelection())
                       QMetaObject::invokeMethod(
                           this, [this] { reselectCurrentItem(); }, Qt::QueuedConnection);
                   });
}

void DashboardWindow::reselectCurrentItem() {
  if (sidebar_->selectionModel()->hasSelection()) return;
  sidebar_->item(static_cast<int>(dashboardSlotIndex(current_)))->setSelected(true);
}

DashboardWindow::~DashboardWindow() = default;

void DashboardWindow::offerQuit(std::function<void()> quit) {
  QObject::connect(quit_, &QPushButton::clicked, this, std::move(quit));
  quit_->show();
}

DashboardWindow::Slot& DashboardWindow::slot(DashboardItem item) { return slots_[dashboardSlotIndex(item)]; }

const DashboardWindow::Slot& DashboardWindow::slot(DashboardItem item) const {
  return slots_[dashboardSlotIndex(item)];
}

void DashboardWindow::addPage(DashboardItem item, const QString& title, design::AppIcon icon,
                              PageFactory factory) {
  Slot& entry = slot(item);
  entry.title = title;
  entry.icon = icon;
  entry.factory = std::move(factory);
  const bool wasMade = entry.page != nullptr;
  if (wasMade) {
    entry.page->hide();
    entry.page->deleteLater();
    entry.page = nullptr;
  }
  refreshSidebarItem(item);
  if (wasMade && item == current_) makePageIfNeeded(entry);
}

void DashboardWindow::refreshSidebarItem(DashboardItem item) {
  const Slot& entry = slot(item);
  QListWidgetItem* row = sidebar_->item(static_cast<int>(dashboardSlotIndex(item)));
  row->setText(entry.title);
  const QColor tint = design::resolvedFor(*this, design::AppPalette::secondaryLabel());
  const QImage image = design::IconLibrary::render(design::assetName(entry.icon), kSidebarIconSize * 2, tint);
  row->setIcon(QIcon(QPixmap::fromImage(image)));
}

void DashboardWindow::makePageIfNeeded(Slot& entry) {
  if (entry.page) return;
  entry.page = entry.factory ? entry.factory(*this) : makeHeaderOnlyPage(entry.title);
  assert(entry.page);
  entry.host->layout()->addWidget(entry.page);
}

void DashboardWindow::select(DashboardItem item) {
  current_ = item;
  if (item != DashboardItem::settings) settingsFocus_.reset();
  Slot& entry = slot(item);
  makePageIfNeeded(entry);
  pages_->setCurrentWidget(entry.host);
  const int row = static_cast<int>(dashboardSlotIndex(item));
  if (sidebar_->currentRow() != row) sidebar_->setCurrentRow(row);
}

void DashboardWindow::show(DashboardItem page, std::optional<app::AISettingsFocusTarget> focus,
                           bool activate) {
  select(page);
  if (page == DashboardItem::settings) settingsFocus_ = focus;
  if (!placed_) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = geometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
    placed_ = true;
  }
  if (isMinimized()) showNormal();
  QWidget::show();
  raise();
  if (activate) activateWindow();
  if (focus) {
    if (auto* target = dynamic_cast<DashboardPageFocus*>(slot(page).page)) target->focus(*focus);
  }
}

QWidget* DashboardWindow::page(DashboardItem item) const { return slot(item).page; }

QString DashboardWindow::pageTitle(DashboardItem item) const { return slot(item).title; }

void DashboardWindow::presentModal(QWidget* card, std::function<void()> onDismiss) {
  modal_->present(card, std::move(onDismiss));
}

void DashboardWindow::dismissModal() { modal_->clear(); }

bool DashboardWindow::hasModal() const { return modal_->hasCard(); }

void DashboardWindow::dismissModalFromScrim() { modal_->requestDismissal(); }

}  // namespace tavrin::ui::dashboard
