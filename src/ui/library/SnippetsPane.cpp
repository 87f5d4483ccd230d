#include "ui/library/SnippetsPane.h"

#include <QHBoxLayout>

#include "ui/design/AppIconButton.h"
#include "ui/design/AppPalette.h"
#include "ui/library/HoverActionsRow.h"
#include "ui/library/SnippetEditing.h"

namespace tavrin::ui::library {
namespace {

using design::AppPalette;
using design::AppText;

QWidget* snippetTableHeader() {
  auto* header = new QWidget;
  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(12);
  layout->addWidget(
      new AppText(QStringLiteral("Snippet"), 11, QFont::Medium, AppPalette::secondaryLabel(), 1), 1);
  layout->addWidget(new AppText(QStringLiteral("Text"), 11, QFont::Medium, AppPalette::secondaryLabel(), 1),
                    1);
  layout->addSpacing(64);
  return header;
}

}  // namespace

SnippetsPane::SnippetsPane(tavrin::library::SnippetStore& store, std::function<void()> onCreateSnippet,
                           std::function<void(const tavrin::library::Snippet&)> onEditSnippet,
                           QWidget* parent)
    : QWidget(parent),
      store_(store),
      onCreateSnippet_(std::move(onCreateSnippet)),
      onEditSnippet_(std::move(onEditSnippet)) {
  auto* column = makeLibraryPage(*this, QStringLiteral("Snippets"));
  const auto list = makeLibraryListSection(QStringLiteral("Saved snippets"), QStringLiteral("Add snippet..."),
                                           [this] { onCreateSnippet_(); });
  bar_ = list.bar;
  card_ = list.card;
  cardLayout_ = list.rows;
  column->addWidget(list.section);
  column->addStretch(1);
  subscription_ = store_.subscribe([this](const auto&, const auto&) { reload(); });
  reload();
}

void SnippetsPane::reload() {
  clearLayoutLater(*cardLayout_);
  const auto rows = snippetSummaryRows(store_);
  bar_->update(rows.empty() ? std::nullopt : std::optional<int>(static_cast<int>(rows.size())),
               !rows.empty());
  if (rows.empty()) {
    cardLayout_->addWidget(makeEmptyState());
    return;
  }
  cardLayout_->addWidget(snippetTableHeader());
  cardLayout_->addWidget(makeInsetDivider(12));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    cardLayout_->addWidget(makeRow(rows[i], i + 1 == rows.size()));
    if (i + 1 < rows.size()) cardLayout_->addWidget(makeInsetDivider(12));
  }
}

QWidget* SnippetsPane::makeRow(const SnippetSummaryRowModel& model, bool) {
  const auto snippet = model.snippet;
  auto* row = new HoverActionsRow([this, snippet] { onEditSnippet_(snippet); });
  row->setObjectName(QStringLiteral("snippetRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(12);
  auto* trigger = new QWidget(row);
  auto* triggerLayout = new QVBoxLayout(trigger);
  triggerLayout->setContentsMargins(0, 0, 0, 0);
  triggerLayout->setSpacing(6);
  triggerLayout->addWidget(new AppText(QString::fromStdString(model.displayTrigger), 13, QFont::Medium,
                                       AppPalette::textPrimary(), 1, trigger));
  if (model.validationMessage) {
    auto* message = new AppText(QString::fromStdString(*model.validationMessage), 11, QFont::Normal,
                                AppPalette::failureText(), 1, trigger);
    message->setObjectName(QStringLiteral("validationMessage"));
    triggerLayout->addWidget(message);
  }
  layout->addWidget(trigger, 1);
  layout->addWidget(new AppText(QString::fromStdString(model.displayContent), 13, QFont::Normal,
                                AppPalette::secondaryLabel(), 1, row),
                    1);
  auto* actions = new QWidget(row);
  actions->setFixedWidth(64);
  auto* actionsLayout = new QHBoxLayout(actions);
  actionsLayout->setContentsMargins(0, 0, 0, 0);
  actionsLayout->setSpacing(6);
  actionsLayout->addStretch(1);
  actionsLayout->addWidget(new design::AppIconButton(
      std::string("pencil"), design::AppIconButtonKind::quiet, design::AppButtonSize::compact, std::nullopt,
      QStringLiteral("Edit snippet"), [this, snippet] { onEditSnippet_(snippet); }, actions));
  const auto id = snippet.id;
  actionsLayout->addWidget(new design::AppIconButton(
      design::AppIcon::delete_, design::AppIconButtonKind::quiet, design::AppButtonSize::compact,
      std::nullopt, QStringLiteral("Delete snippet"), [this, id] { store_.deleteSnippet(id); }, actions));
  layout->addWidget(actions);
  row->setActions(actions);
  return row;
}

QWidget* SnippetsPane::makeEmptyState() {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("snippetsEmptyState"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(16, 26, 16, 26);
  layout->setSpacing(8);
  auto* title = new AppText(QStringLiteral("Snippets insert saved text when you say a trigger phrase."), 13,
                            QFont::Medium, AppPalette::textPrimary(), 0, box);
  auto* detail = new AppText(
      QStringLiteral("Say \u201Csignature\u201D while dictating and Tavrin types your full sign-off."), 11,
      QFont::Normal, AppPalette::secondaryLabel(), 0, box);
  for (auto* text : {title, detail}) {
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(text);
  }
  layout->addSpacing(4);
  layout->addWidget(
      new design::AppButton(
          QStringLiteral("Add your first snippet"), design::AppButtonKind::outline,
          design::AppButtonSize::compact, std::nullopt, false, [this] { onCreateSnippet_(); }, box),
      0, Qt::AlignHCenter);
  return box;
}

}  // namespace tavrin::ui::library
