#include "ui/library/RecentDictationsPane.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "ui/design/AppCard.h"
#include "ui/design/AppPalette.h"
#include "ui/library/ActivityGettingStartedView.h"
#include "ui/library/LibraryPageLayout.h"

namespace tavrin::ui::library {
namespace {

using design::AppPalette;
using design::AppText;

QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QWidget* metricCard(const ActivityMetric& metric, AppText** value) {
  auto* card = new design::AppCard(AppPalette::cardBackground(), 12);
  card->setMinimumHeight(62);
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);
  auto* number =
      new AppText(QString::number(metric.value), 15, QFont::DemiBold, AppPalette::primaryText(), 1, card);
  *value = number;
  layout->addWidget(number);
  layout->addWidget(
      new AppText(qText(metric.label), 11, QFont::Medium, AppPalette::secondaryText(), 1, card));
  layout->addStretch(1);
  return card;
}

std::pair<double, double> cornerRadii(HistoryListItem::GroupPosition position) {
  switch (position) {
    case HistoryListItem::GroupPosition::only:
      return {12, 12};
    case HistoryListItem::GroupPosition::first:
      return {12, 0};
    case HistoryListItem::GroupPosition::middle:
      return {0, 0};
    case HistoryListItem::GroupPosition::last:
      return {0, 12};
  }
  return {0, 0};
}

}  // namespace

RecentDictationsPane::RecentDictationsPane(const RecentDictationsServices& services,
                                           std::function<void(const TranscriptionEntry&)> onShowDetail,
                                           QWidget* parent)
    : QWidget(parent), services_(services), onShowDetail_(std::move(onShowDetail)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(makeUnreadableNotice());
  pages_ = new QStackedLayout;
  column->addLayout(pages_, 1);
  gettingStarted_ = new ActivityGettingStartedView(services.dictationShortcut, services.commandShortcut,
                                                   services.askAvailable);
  pages_->addWidget(gettingStarted_);
  listPage_ = makeListPage();
  pages_->addWidget(listPage_);
  subscription_ = services_.history.subscribe([this](const auto&, const auto&) { reload(); });
  reload();
}

bool RecentDictationsPane::showsGettingStarted() const { return pages_->currentWidget() == gettingStarted_; }

QWidget* RecentDictationsPane::makeUnreadableNotice() {
  unreadableNotice_ = new QWidget;
  auto* outer = new QVBoxLayout(unreadableNotice_);
  outer->setContentsMargins(24, 16, 24, 0);
  auto* card = new design::AppCard(AppPalette::cardBackground(), 12);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(12);
  unreadableNoticeText_ = new AppText(QString(), 13, QFont::Medium, AppPalette::warningText());
  row->addWidget(unreadableNoticeText_, 1);
  unreadableNoticeDismiss_ =
      new design::AppButton(QStringLiteral("Dismiss"), design::AppButtonKind::outline,
                            design::AppButtonSize::compact, std::nullopt, false, [this] {
                              services_.unreadableNotice.dismiss();
                              unreadableNotice_->hide();
                            });
  row->addWidget(unreadableNoticeDismiss_, 0, Qt::AlignTop);
  outer->addWidget(card);
  unreadableNotice_->hide();
  return unreadableNotice_;
}

void RecentDictationsPane::showUnreadableNotice() {
  const auto unreadable = services_.unreadableNotice.current();
  if (!unreadable) {
    unreadableNotice_->hide();
    return;
  }
  const QString text = QString::fromStdString(tavrin::library::unreadableHistoryText(*unreadable));
  unreadableNoticeText_->setText(text);
  unreadableNotice_->show();
}

QWidget* RecentDictationsPane::makeListPage() {
  auto* page = new QWidget;
  auto* column = makeLibraryPage(*page, QStringLiteral("Summary"));

  auto* summary = new QWidget;
  auto* summaryLayout = new QVBoxLayout(summary);
  summaryLayout->setContentsMargins(0, 0, 0, 0);
  summaryLayout->setSpacing(8);
  summaryLayout->addWidget(
      new AppText(QStringLiteral("Last 7 days"), 13, QFont::Normal, AppPalette::secondaryText(), 1));
  auto* metrics = new QHBoxLayout;
  metrics->setSpacing(8);
  for (const auto& metric : std::vector<ActivityMetric>{{0, "Dictations"}, {0, "Ask"}}) {
    AppText* value = nullptr;
    metrics->addWidget(metricCard(metric, &value), 1);
    metricValues_.push_back(value);
  }
  summaryLayout->addLayout(metrics);
  column->addWidget(summary);

  auto* history = new QWidget;
  auto* historyLayout = new QVBoxLayout(history);
  historyLayout->setContentsMargins(0, 0, 0, 0);
  historyLayout->setSpacing(16);
  auto* header = new QHBoxLayout;
  header->addWidget(new AppText(QStringLiteral("History"), 15, QFont::DemiBold, AppPalette::label(), 1));
  header->addStretch(1);
  QStringList titles;
  for (const auto filter : kActivityFilters) titles << qText(menuTitle(filter));
  filterMenu_ = new design::AppMenuPicker(titles, 0, QStringLiteral("Choose filter"));
  filterMenu_->onSelectionChanged([this](int index) {
    model_.setFilter(kActivityFilters[index]);
    reload();
  });
  header->addWidget(filterMenu_);
  historyLayout->addLayout(header);
  list_ = new QWidget;
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(0);
  historyLayout->addWidget(list_);
  column->addWidget(history);

  auto* footer = new QHBoxLayout;
  footer->setSpacing(16);
  loadMore_ = new design::AppButton(QStringLiteral("Load %1 more").arg(ActivityListModel::pageSize),
                                    design::AppButtonKind::outline, design::AppButtonSize::compact,
                                    std::nullopt, false, [this] {
                                      model_.loadMore(services_.history.entries());
                                      reload();
                                    });
  clear_ =
      new design::AppButton(QStringLiteral("Clear Activity"), design::AppButtonKind::destructive,
                            design::AppButtonSize::compact, std::nullopt, false, [this] { askToClear(); });
  footer->addWidget(loadMore_);
  footer->addWidget(clear_);
  footer->addStretch(1);
  column->addLayout(footer);
  column->addStretch(1);
  return page;
}

void RecentDictationsPane::reload() {
  showUnreadableNotice();
  const auto entries = services_.history.entries();
  if (entries.empty()) {
    pages_->setCurrentWidget(gettingStarted_);
    clearLayoutLater(*listLayout_);
    return;
  }
  pages_->setCurrentWidget(listPage_);
  const auto metrics = ActivityListModel::summaryMetrics(entries, services_.rows.dates);
  for (std::size_t i = 0; i < metrics.size(); ++i)
    metricValues_[i]->setText(QString::number(metrics[i].value));
  rebuildList(entries);
  loadMore_->setVisible(model_.showsLoadMore(entries));
}

void RecentDictationsPane::rebuildList(const std::vector<TranscriptionEntry>& entries) {
  clearLayoutLater(*listLayout_);
  if (model_.filteredCount(entries) == 0) {
    auto* empty = new design::AppCard(AppPalette::cardBackground(), 12);
    empty->setObjectName(QStringLiteral("activityFilterEmpty"));
    auto* layout = new QVBoxLayout(empty);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(new AppText(qText(emptyListText(model_.filter())), 13, QFont::Medium,
                                  AppPalette::secondaryText(), 1));
    listLayout_->addWidget(empty);
    return;
  }
  for (const auto& item : model_.historyItems(entries, services_.rows.dates)) {
    if (item.kind == HistoryListItem::Kind::row) {
      listLayout_->addWidget(makeRowItem(item));
      continue;
    }
    auto* header =
        new AppText(QString::fromStdString(item.title), 13, QFont::Normal, AppPalette::secondaryText(), 1);
    header->setObjectName(QStringLiteral("dayHeader"));
    header->setContentsMargins(0, item.isFirst ? 0 : 16, 0, 8);
    listLayout_->addWidget(header);
  }
}

QWidget* RecentDictationsPane::makeRowItem(const HistoryListItem& item) {
  auto* card = new design::AppCard(AppPalette::cardBackground(), 12);
  card->setObjectName(QString::fromStdString(item.id));
  const auto [top, bottom] = cornerRadii(item.position);
  card->setCornerRadii(top, bottom);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const TranscriptionEntry entry = *item.entry;
  const auto id = entry.id;
  layout->addWidget(new ActivityRow(
      entry, services_.rows, [this, id] { services_.history.deleteEntry(id); },
      [this, entry] { onShowDetail_(entry); }, card));
  if (item.showsDivider) layout->addWidget(makeInsetDivider(12));
  return card;
}

void RecentDictationsPane::askToClear() {
  if (confirmation_) return;
  confirmation_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Clear recent activity?"),
                                  QStringLiteral("Clear recent activity?"), QMessageBox::Cancel, this);
  auto* confirm = confirmation_->addButton(QStringLiteral("Clear Activity"), QMessageBox::DestructiveRole);
  // Return and Escape both keep the history: only a deliberate click on Clear wipes it.
  confirmation_->setDefaultButton(QMessageBox::Cancel);
  confirmation_->setEscapeButton(QMessageBox::Cancel);
  confirmation_->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(confirmation_, &QMessageBox::buttonClicked, this,
                   [this, confirm](QAbstractButton* button) {
                     if (button == confirm) services_.history.clear();
                   });
  confirmation_->open();
}

}  // namespace tavrin::ui::library
