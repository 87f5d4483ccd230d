#include "ui/library/DictionaryPane.h"

#include <QHBoxLayout>

#include "ui/design/AppIconButton.h"
#include "ui/design/AppPalette.h"
#include "ui/library/HoverActionsRow.h"

namespace tavrin::ui::library {
namespace {

using design::AppPalette;
using design::AppText;

}  // namespace

DictionaryPane::DictionaryPane(DictionaryStoreAccess store,
                               const EngineSelectionObserver& observeEngineSelection,
                               std::function<void()> onCreateEntry,
                               std::function<void(const DictionaryEntry&)> onEditEntry, QWidget* parent)
    : QWidget(parent),
      store_(std::move(store)),
      onCreateEntry_(std::move(onCreateEntry)),
      onEditEntry_(std::move(onEditEntry)) {
  column_ = makeLibraryPage(*this, QStringLiteral("Dictionary"));
  const auto list = makeLibraryListSection(QStringLiteral("Words"), QStringLiteral("Add word\u2026"),
                                           [this] { onCreateEntry_(); });
  section_ = list.section;
  bar_ = list.bar;
  card_ = list.card;
  cardLayout_ = list.rows;
  column_->addWidget(list.section);
  column_->addStretch(1);
  vocabularyObserver_ =
      store_.context.notifications.addObserver(std::string(tavrin::library::CustomVocabulary::didChange),
                                               [this](const runtime::Notification&) { reload(); });
  if (observeEngineSelection) engineObserver_ = observeEngineSelection([this] { reload(); });
  rebuild();
}

void DictionaryPane::showModelStatus(QWidget* status) {
  column_->insertWidget(column_->indexOf(section_), status);
}

void DictionaryPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reload();
}

void DictionaryPane::reload() {
  entries_ = store_.load();
  rebuild();
}

void DictionaryPane::deleteEntry(const std::string& id) {
  entries_ = deleteDictionaryEntry(entries_, id, store_);
  rebuild();
}

void DictionaryPane::rebuild() {
  clearLayoutLater(*cardLayout_);
  bar_->update(entries_.empty() ? std::nullopt : std::optional<int>(static_cast<int>(entries_.size())), true);
  if (entries_.empty()) {
    auto* empty =
        new AppText(QStringLiteral("No custom words yet. Add names, jargon, or phrases you use often."), 11,
                    QFont::Normal, AppPalette::secondaryLabel(), 0);
    empty->setObjectName(QStringLiteral("dictionaryEmptyText"));
    empty->setContentsMargins(16, 14, 16, 14);
    cardLayout_->addWidget(empty);
    return;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    cardLayout_->addWidget(makeRow(entries_[i]));
    if (i + 1 < entries_.size()) cardLayout_->addWidget(makeInsetDivider(12));
  }
}

QWidget* DictionaryPane::makeRow(const DictionaryEntry& entry) {
  auto* row = new HoverActionsRow([this, entry] { onEditEntry_(entry); });
  row->setObjectName(QStringLiteral("dictionaryRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 14, 16, 14);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(
      new AppText(QString::fromStdString(entry.term), 13, QFont::Medium, AppPalette::textPrimary(), 1, row));
  if (entry.description) {
    auto* description = new AppText(QString::fromStdString(*entry.description), 11, QFont::Normal,
                                    AppPalette::textSecondary(), 0, row);
    description->setObjectName(QStringLiteral("entryDescription"));
    texts->addWidget(description);
  }
  layout->addLayout(texts, 1);
  auto* actions = new QWidget(row);
  auto* actionsLayout = new QHBoxLayout(actions);
  actionsLayout->setContentsMargins(0, 0, 0, 0);
  actionsLayout->setSpacing(6);
  actionsLayout->addWidget(new design::AppIconButton(
      std::string("pencil"), design::AppIconButtonKind::quiet, design::AppButtonSize::compact,
      QStringLiteral("Edit word"), QStringLiteral("Edit dictionary entry"),
      [this, entry] { onEditEntry_(entry); }, actions));
  const auto id = entry.id;
  actionsLayout->addWidget(new design::AppIconButton(
      design::AppIcon::delete_, design::AppIconButtonKind::quiet, design::AppButtonSize::compact,
      QStringLiteral("Delete word"), QStringLiteral("Remove dictionary entry"),
      [this, id] { deleteEntry(id); }, actions));
  layout->addWidget(actions, 0, Qt::AlignTop);
  row->setActions(actions);
  return row;
}

}  // namespace tavrin::ui::library
