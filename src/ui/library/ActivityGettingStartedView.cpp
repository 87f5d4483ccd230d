#include "ui/library/ActivityGettingStartedView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "shortcuts/KeyboardLayoutNames.h"
#include "ui/design/AppCard.h"
#include "ui/design/AppIconView.h"
#include "ui/design/AppPalette.h"
#include "ui/design/AppText.h"
#include "ui/design/WidgetColors.h"
#include "ui/library/LibraryPageLayout.h"

namespace tavrin::ui::library {
namespace {

using design::AppPalette;
using design::AppText;

QWidget* gettingStartedRow(const ActivityGettingStartedContent& content,
                           settings::ShortcutBindingKeyCapView* caps) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(12);
  auto* tile = new design::AppCard(AppPalette::iconTileBackground(), 8, std::nullopt, row);
  tile->setFixedSize(32, 32);
  auto* tileLayout = new QHBoxLayout(tile);
  tileLayout->setContentsMargins(8, 8, 8, 8);
  auto* icon = new design::AppIconView(content.icon, 16, tile);
  icon->setForeground(design::resolvedFor(*tile, AppPalette::secondaryLabel()));
  tileLayout->addWidget(icon);
  layout->addWidget(tile);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addWidget(
      new AppText(QString::fromUtf8(content.title.data(), static_cast<qsizetype>(content.title.size())), 13,
                  QFont::Medium, AppPalette::label(), 1, row));
  texts->addWidget(
      new AppText(QString::fromUtf8(content.example.data(), static_cast<qsizetype>(content.example.size())),
                  11, QFont::Normal, AppPalette::secondaryLabel(), 1, row));
  layout->addLayout(texts, 1);
  caps->setParent(row);
  layout->addWidget(caps);
  return row;
}

}  // namespace

const ActivityGettingStartedContent& gettingStartedContent(ActivityGettingStartedAction action) {
  static const ActivityGettingStartedContent contents[] = {
      {design::AppIcon::screenContext, "Understand what\u2019s on screen",
       "\u201CWhat does this chart tell me?\u201D", false},
      {design::AppIcon::draft, "Draft or rewrite", "\u201CReply and say Thursday works.\u201D", false},
      {design::AppIcon::dictate, "Dictate instantly", "\u201CSend the notes after lunch.\u201D", true},
  };
  return contents[static_cast<int>(action)];
}

ActivityGettingStartedView::ActivityGettingStartedView(
    runtime::Published<shortcuts::ShortcutBinding>& dictationShortcut,
    runtime::Published<shortcuts::ShortcutBinding>& commandShortcut, bool askAvailable, QWidget* parent)
    : QWidget(parent), dictationShortcut_(dictationShortcut), commandShortcut_(commandShortcut) {
  if (askAvailable)
    actions_ = {ActivityGettingStartedAction::understand, ActivityGettingStartedAction::draft};
  actions_.push_back(ActivityGettingStartedAction::dictate);
  setObjectName(QStringLiteral("activityGettingStarted"));
  auto* column = makeLibraryPage(*this, QStringLiteral("Things to try"));
  auto* section = new QWidget;
  auto* sectionLayout = new QVBoxLayout(section);
  sectionLayout->setContentsMargins(0, 0, 0, 0);
  sectionLayout->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(16);
  header->addWidget(
      new AppText(QStringLiteral("Start from anywhere"), 13, QFont::Medium, AppPalette::secondaryLabel(), 1));
  header->addStretch(1);
  auto* hint = new AppText(QStringLiteral("Hold a shortcut, speak, then release"), 11, QFont::Normal,
                           AppPalette::secondaryLabel(), 0);
  hint->setAlignment(Qt::AlignRight | Qt::AlignTop);
  header->addWidget(hint);
  sectionLayout->addLayout(header);
  auto* card = new design::AppCard(AppPalette::cardBackground(), 12, std::nullopt, section);
  auto* rows = new QVBoxLayout(card);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    const auto& content = gettingStartedContent(actions_[i]);
    caps_.push_back(new settings::ShortcutBindingKeyCapView(
        content.usesDictationShortcut ? dictationShortcut_.get() : commandShortcut_.get()));
    rows->addWidget(gettingStartedRow(content, caps_.back()));
    if (i + 1 < actions_.size()) rows->addWidget(makeInsetDivider(16));
  }
  sectionLayout->addWidget(card);
  column->addWidget(section);
  column->addStretch(1);
  dictationObserver_ = dictationShortcut_.subscribe([this](const auto&, const auto&) { refresh(); });
  commandObserver_ = commandShortcut_.subscribe([this](const auto&, const auto&) { refresh(); });
  // Another layout names the keys otherwise.
  layoutObserver_ = shortcuts::observeKeyboardLayoutChanges([this] { refresh(); });
}

void ActivityGettingStartedView::refresh() {
  for (std::size_t i = 0; i < caps_.size(); ++i) {
    caps_[i]->setBinding(gettingStartedContent(actions_[i]).usesDictationShortcut ? dictationShortcut_.get()
                                                                                  : commandShortcut_.get());
  }
}

}  // namespace tavrin::ui::library
