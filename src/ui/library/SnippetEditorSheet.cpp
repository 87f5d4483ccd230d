#include "ui/library/SnippetEditorSheet.h"

#include <QStackedLayout>
#include <QVBoxLayout>

#include "ui/design/AppPalette.h"

namespace tavrin::ui::library {

using design::AppPalette;
using design::AppText;

namespace {
constexpr int kContentAreaMinimumHeight = 72;
}  // namespace

SnippetEditorSheet::SnippetEditorSheet(SnippetEditorDraft& draft,
                                       std::function<std::optional<std::string>()> validationMessage,
                                       std::function<void()> onCancel, std::function<void()> onSave,
                                       QWidget* parent)
    : QWidget(parent), draft_(draft), validationMessage_(std::move(validationMessage)) {
  const bool creating = draft.mode == SnippetEditorDraft::Mode::create;
  QVBoxLayout* column = nullptr;
  auto* card = makeEditorCard(creating ? QStringLiteral("Add new snippet") : QStringLiteral("Edit snippet"),
                              creating ? QStringLiteral("Create reusable text for dictation")
                                       : QStringLiteral("Update reusable dictation text"),
                              &column);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(card);
  card->setParent(this);

  auto* fields = new QVBoxLayout;
  fields->setSpacing(12);
  trigger_ = new PlaceholderField(
      QString::fromStdString(draft.triggerPhrase), QString(), Qt::AlignRight,
      [this](const QString& text) {
        draft_.triggerPhrase = text.toStdString();
        refreshValidation();
      },
      onCancel);
  fields->addWidget(makeLabelledRow(QStringLiteral("Snippet"), trigger_));

  auto* aliasesSection = new design::AppCard(AppPalette::rowFill(), 12);
  auto* aliasesLayout = new QVBoxLayout(aliasesSection);
  aliasesLayout->setContentsMargins(14, 12, 14, 12);
  aliasesLayout->setSpacing(10);
  auto* aliasesHeader = new QWidget(aliasesSection);
  aliasesHeader->setFixedHeight(48);
  auto* headerRow = new QHBoxLayout(aliasesHeader);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(12);
  auto* labels = new QVBoxLayout;
  labels->setSpacing(4);
  labels->addWidget(new AppText(QStringLiteral("Aliases"), 13, QFont::Medium, AppPalette::textPrimary(), 1));
  labels->addWidget(new AppText(QStringLiteral("Optional alternate phrases"), 11, QFont::Normal,
                                AppPalette::textSecondary(), 1));
  headerRow->addLayout(labels, 1);
  switch_ = new QCheckBox(aliasesHeader);
  switch_->setChecked(draft.aliasesEnabled);
  switch_->setAccessibleName(QStringLiteral("Aliases"));
  // Switching with the pointer leaves the keyboard focus where it was.
  switch_->setFocusPolicy(Qt::TabFocus);
  headerRow->addWidget(switch_);
  aliasesLayout->addWidget(aliasesHeader);
  aliasBlock_ = new QWidget(aliasesSection);
  auto* aliasBlockLayout = new QVBoxLayout(aliasBlock_);
  aliasBlockLayout->setContentsMargins(0, 0, 0, 0);
  aliasBlockLayout->setSpacing(4);
  auto* aliasFieldBox = new design::AppCard(AppPalette::fieldFill(), 8);
  aliasFieldBox->setFixedHeight(44);
  auto* aliasFieldLayout = new QHBoxLayout(aliasFieldBox);
  aliasFieldLayout->setContentsMargins(12, 0, 12, 0);
  aliases_ = new PlaceholderField(
      QString::fromStdString(draft.aliasesText), QString(), Qt::AlignLeft,
      [this](const QString& text) {
        draft_.aliasesText = text.toStdString();
        refreshValidation();
      },
      onCancel, aliasFieldBox);
  aliasFieldLayout->addWidget(aliases_);
  aliasBlockLayout->addWidget(aliasFieldBox);
  auto* help = new AppText(QStringLiteral("Separate aliases with commas."), 11, QFont::Normal,
                           AppPalette::textSecondary(), 0, aliasBlock_);
  help->setContentsMargins(2, 0, 2, 0);
  aliasBlockLayout->addWidget(help);
  aliasesLayout->addWidget(aliasBlock_);
  aliasBlock_->setVisible(draft.aliasesEnabled);
  QObject::connect(switch_, &QCheckBox::toggled, this, [this](bool on) {
    draft_.aliasesEnabled = on;
    aliasBlock_->setVisible(on);
    refreshValidation();
  });
  fields->addWidget(aliasesSection);

  auto* contentArea = new design::AppCard(AppPalette::rowFill(), 12);
  // 138 high where there is room; in the smallest dashboard window with the aliases shown it
  // gives up height (it scrolls) so that nothing else is squeezed.
  contentArea->setMinimumHeight(kContentAreaMinimumHeight);
  contentArea->setMaximumHeight(138);
  auto* contentStack = new QStackedLayout(contentArea);
  contentStack->setStackingMode(QStackedLayout::StackAll);
  content_ = new design::ModalTextView(QString::fromStdString(draft.content), onCancel, contentArea);
  auto* placeholder = new AppText(QStringLiteral("Text to insert"), 13, QFont::Medium,
                                  AppPalette::textSecondary(), 1, contentArea);
  placeholder->setColor(AppPalette::textSecondary(), 0.6);
  placeholder->setContentsMargins(14, 10, 14, 10);
  placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
  contentPlaceholder_ = placeholder;
  contentStack->addWidget(content_);
  contentStack->addWidget(placeholder);
  placeholder->raise();
  placeholder->setVisible(isBlankText(QString::fromStdString(draft.content)));
  content_->onTextChanged([this](const QString& text) {
    draft_.content = text.toStdString();
    contentPlaceholder_->setVisible(isBlankText(text));
    refreshValidation();
  });
  fields->addWidget(contentArea);
  footer_ = finishEditorCard(*card, *column, fields, {trigger_, aliases_}, onCancel, onSave);
  refreshValidation();
}

void SnippetEditorSheet::refreshValidation() { footer_->setMessage(validationMessage_()); }

}  // namespace tavrin::ui::library
