#include "ui/library/LibraryPageLayout.h"

#include <QScrollBar>

#include "ui/design/AppCard.h"
#include "ui/design/AppDivider.h"
#include "ui/design/AppPalette.h"
#include "ui/design/DashboardPageHeader.h"

namespace tavrin::ui::library {

QVBoxLayout* makeLibraryPage(QWidget& page, const QString& title) {
  auto* outer = new QVBoxLayout(&page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(&page);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 0, 24, 20);
  column->setSpacing(32);
  auto* header = new QWidget(content);
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(0, 20, 0, 0);
  headerLayout->addWidget(new design::DashboardPageHeader(title, std::nullopt, header));
  column->addWidget(header);
  scroll->setWidget(content);
  return column;
}

LibrarySectionBar::LibrarySectionBar(const QString& title, const QString& buttonTitle,
                                     std::function<void()> onAdd, QWidget* parent)
    : QWidget(parent),
      count_(
          new design::AppText(QString(), 13, QFont::Medium, design::AppPalette::secondaryLabel(), 1, this)),
      add_(new design::AppButton(buttonTitle, design::AppButtonKind::outline, design::AppButtonSize::compact,
                                 std::nullopt, false, std::move(onAdd), this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(
      new design::AppText(title, 13, QFont::Medium, design::AppPalette::secondaryLabel(), 1, this));
  // The tertiary style: the secondary colour at half its strength.
  count_->setColor(design::AppPalette::secondaryLabel(), 0.5);
  row->addWidget(count_);
  row->addStretch(1);
  row->addWidget(add_);
}

void LibrarySectionBar::update(std::optional<int> count, bool showsButton) {
  count_->setVisible(count.has_value());
  if (count) count_->setText(QString::number(*count));
  add_->setVisible(showsButton);
}

LibraryListSection makeLibraryListSection(const QString& title, const QString& buttonTitle,
                                          std::function<void()> onAdd) {
  auto* section = new QWidget;
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* bar = new LibrarySectionBar(title, buttonTitle, std::move(onAdd), section);
  layout->addWidget(bar);
  auto* card = new design::AppCard(design::AppPalette::cardBackground(), 12, std::nullopt, section);
  auto* rows = new QVBoxLayout(card);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  layout->addWidget(card);
  return {section, bar, card, rows};
}

QWidget* makeInsetDivider(int inset) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(inset, 0, inset, 0);
  layout->addWidget(new design::AppDivider(box));
  return box;
}

void clearLayoutLater(QLayout& layout) {
  while (auto* item = layout.takeAt(0)) {
    if (auto* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

}  // namespace tavrin::ui::library
