#include "ui/settings/AIFormattingPane.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/design/AppCard.h"
#include "ui/design/AppPalette.h"

namespace tavrin::ui::settings {

AIFormattingPane::AIFormattingPane(app::AppState& appState, QWidget* parent)
    : QWidget(parent), controller_(appState, [this] { refresh(); }) {
  setObjectName(QStringLiteral("AIFormattingPane"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* switchRow = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(new design::AppText(QStringLiteral("AI formatting"), 13, QFont::Normal,
                                       design::AppPalette::textPrimary(), 1, this));
  texts->addWidget(
      new design::AppText(QStringLiteral("Punctuation, paragraphs and tidy wording for every dictation."), 11,
                          QFont::Normal, design::AppPalette::secondaryLabel(), 0, this));
  switchRow->addLayout(texts, 1);
  switch_ = new QCheckBox(this);
  switch_->setAccessibleName(QStringLiteral("AI formatting"));
  connect(switch_, &QCheckBox::toggled, this, [this](bool on) { controller_.setFormattingEnabled(on); });
  switchRow->addWidget(switch_, 0, Qt::AlignTop);
  column->addLayout(switchRow);

  choice_ = new design::AppSegmentedControl({QStringLiteral("Tavrin Cloud"), QStringLiteral("Tavrin Local")},
                                            0, design::AppSegmentedControlStyle::surface,
                                            design::AppSegmentedControlSize::regular, this);
  choice_->onSelectionChanged([this](int index) {
    controller_.choose(index == 1 ? FormattingChoice::local : FormattingChoice::cloud);
  });
  column->addWidget(choice_);

  localCard_ = new design::AppCard(design::AppPalette::cardBackground(), 12, std::nullopt, this);
  auto* card = new QVBoxLayout(localCard_);
  card->setContentsMargins(16, 14, 16, 14);
  card->setSpacing(6);
  localStatus_ = new design::AppText({}, 13, QFont::Medium, design::AppPalette::textPrimary(), 1, localCard_);
  card->addWidget(localStatus_);
  localDetail_ =
      new design::AppText({}, 11, QFont::Normal, design::AppPalette::secondaryLabel(), 0, localCard_);
  card->addWidget(localDetail_);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  action_ = new design::AppButton(
      {}, design::AppButtonKind::prominent, design::AppButtonSize::compact, std::nullopt, false,
      [this] { controller_.runAction(); }, localCard_);
  buttons->addWidget(action_);
  fallback_ = new design::AppButton(
      QStringLiteral("Use Tavrin Cloud"), design::AppButtonKind::outline, design::AppButtonSize::compact,
      std::nullopt, false, [this] { controller_.fallBackToCloud(); }, localCard_);
  buttons->addWidget(fallback_);
  buttons->addStretch(1);
  card->addLayout(buttons);
  column->addWidget(localCard_);
  refresh();
}

void AIFormattingPane::refresh() {
  const auto view = controller_.view();
  {
    const QSignalBlocker blocker(switch_);
    switch_->setChecked(view.formattingEnabled);
  }
  choice_->setSelection(view.choice == FormattingChoice::local ? 1 : 0);
  localCard_->setVisible(view.choice == FormattingChoice::local);
  localStatus_->setText(QString::fromStdString(view.localStatus));
  localDetail_->setText(QString::fromStdString(view.localDetail.value_or(std::string())));
  localDetail_->setVisible(view.localDetail.has_value());
  action_->setText(QString::fromStdString(view.actionTitle));
  action_->setVisible(view.action != LocalFormatterAction::none);
  action_->setEnabled(view.actionEnabled);
  action_->setLoading(controller_.inputs().busy);
  fallback_->setVisible(view.offersCloudFallback);
  action_->updateGeometry();
}

void installAIFormattingPane(SettingsPane& pane, app::AppState& appState) {
  pane.addSection(SettingsSection::formatting, QStringLiteral("AI Formatting"),
                  [&appState] { return new AIFormattingPane(appState); });
}

}  // namespace tavrin::ui::settings
