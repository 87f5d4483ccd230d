#include "ui/settings/AIFormattingPane.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/design/AppCard.h"
#include "ui/design/AppPalette.h"
#include "ui/design/ReaderWordMoves.h"
#include "ui/settings/OwnProviderFields.h"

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

  choice_ = new design::AppSegmentedControl(
      {QStringLiteral("Tavrin Cloud"), QStringLiteral("Tavrin Local"), QStringLiteral("Own Provider")}, 0,
      design::AppSegmentedControlStyle::surface, design::AppSegmentedControlSize::regular, this);
  choice_->onSelectionChanged(
      [this](int index) { controller_.choose(static_cast<FormattingChoice>(index)); });
  column->addWidget(choice_);
  cloudNotice_ = new design::AppText({}, 11, QFont::Normal, design::AppPalette::secondaryLabel(), 0, this);
  column->addWidget(cloudNotice_);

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
  column->addWidget(makeOwnProviderCard());
  refresh();
}

namespace {

design::AppText* fieldLabel(const QString& text, QWidget* parent) {
  return new design::AppText(text, 11, QFont::Medium, design::AppPalette::secondaryLabel(), 1, parent);
}

// A labelled row of the own provider's card.
QWidget* fieldRow(const QString& label, QWidget* field, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* name = fieldLabel(label, row);
  name->setFixedWidth(80);
  layout->addWidget(name);
  field->setParent(row);
  layout->addWidget(field, 1);
  return row;
}

// Text put in through the accessibility interface (the app's own dictation among them) is the
// user's edit as much as typed text, though the toolkit marks only typed text as modified: a
// refresh keeps it as well, and the field saves it when its editing ends.
void markEveryChangeAsEdited(QLineEdit& field) {
  QObject::connect(&field, &QLineEdit::textChanged, &field, [&field] { field.setModified(true); });
}

// Shows the stored text, unless the user is editing the field.
void setTextKeepingEdits(QLineEdit& field, const std::string& text) {
  if (field.hasFocus() && field.isModified()) return;
  const QSignalBlocker blocker(&field);
  field.setText(QString::fromStdString(text));
}

}  // namespace

QWidget* AIFormattingPane::makeOwnProviderCard() {
  ownCard_ = new design::AppCard(design::AppPalette::cardBackground(), 12, std::nullopt, this);
  auto* card = new QVBoxLayout(ownCard_);
  card->setContentsMargins(16, 14, 16, 14);
  card->setSpacing(8);

  provider_ = new QComboBox;
  provider_->setAccessibleName(QStringLiteral("Provider"));
  for (const auto provider : ownProviderChoices())
    provider_->addItem(QString::fromUtf8(formatting::displayName(provider).data(),
                                         static_cast<int>(formatting::displayName(provider).size())));
  connect(provider_, &QComboBox::activated, this,
          [this](int index) { controller_.chooseOwnProvider(ownProviderChoices().at(index)); });
  card->addWidget(fieldRow(QStringLiteral("Provider"), provider_, ownCard_));

  baseURL_ = new QLineEdit;
  baseURL_->setAccessibleName(QStringLiteral("Base URL"));
  design::moveByReaderWords(*baseURL_);
  markEveryChangeAsEdited(*baseURL_);
  baseURL_->setPlaceholderText(QStringLiteral("http://localhost:8080/v1"));
  connect(baseURL_, &QLineEdit::editingFinished, this,
          [this] { controller_.setOwnBaseURL(baseURL_->text().toStdString()); });
  baseURLRow_ = fieldRow(QStringLiteral("Base URL"), baseURL_, ownCard_);
  card->addWidget(baseURLRow_);
  plainHTTPWarning_ =
      new design::AppText({}, 11, QFont::Normal, design::AppPalette::warningText(), 0, ownCard_);
  card->addWidget(plainHTTPWarning_);
  plainHTTPAllowed_ = new QCheckBox(QStringLiteral("Send over plain http anyway"), ownCard_);
  connect(plainHTTPAllowed_, &QCheckBox::toggled, this,
          [this](bool allowed) { controller_.setPlainHTTPAllowed(allowed); });
  card->addWidget(plainHTTPAllowed_);

  model_ = new QLineEdit;
  model_->setAccessibleName(QStringLiteral("Model"));
  design::moveByReaderWords(*model_);
  markEveryChangeAsEdited(*model_);
  connect(model_, &QLineEdit::editingFinished, this,
          [this] { controller_.setOwnModel(model_->text().toStdString()); });
  card->addWidget(fieldRow(QStringLiteral("Model"), model_, ownCard_));

  keyRow_ = new QWidget(ownCard_);
  auto* keyColumn = new QVBoxLayout(keyRow_);
  keyColumn->setContentsMargins(0, 0, 0, 0);
  keyColumn->setSpacing(4);
  auto* keyLine = new QWidget(keyRow_);
  auto* keyLayout = new QHBoxLayout(keyLine);
  keyLayout->setContentsMargins(0, 0, 0, 0);
  keyLayout->setSpacing(8);
  apiKey_ = new QLineEdit;
  apiKey_->setAccessibleName(QStringLiteral("API key"));
  apiKey_->setEchoMode(QLineEdit::Password);
  design::moveByReaderWords(*apiKey_);
  apiKey_->setPlaceholderText(QStringLiteral("Paste the provider's API key"));
  const auto saveKey = [this] {
    controller_.saveOwnAPIKey(apiKey_->text().toStdString());
    apiKey_->clear();
  };
  connect(apiKey_, &QLineEdit::returnPressed, this, saveKey);
  keyLayout->addWidget(fieldRow(QStringLiteral("API key"), apiKey_, keyLine), 1);
  saveKey_ = new design::AppButton(QStringLiteral("Save Key"), design::AppButtonKind::outline,
                                   design::AppButtonSize::compact, std::nullopt, false, saveKey, keyLine);
  keyLayout->addWidget(saveKey_);
  keyColumn->addWidget(keyLine);
  keyStatus_ = new design::AppText({}, 11, QFont::Normal, design::AppPalette::secondaryLabel(), 0, keyRow_);
  keyColumn->addWidget(keyStatus_);
  card->addWidget(keyRow_);

  setupNotice_ = new design::AppText({}, 11, QFont::Normal, design::AppPalette::failureText(), 0, ownCard_);
  card->addWidget(setupNotice_);

  auto* testRow = new QHBoxLayout;
  testRow->setSpacing(8);
  test_ = new design::AppButton(
      QStringLiteral("Test"), design::AppButtonKind::prominent, design::AppButtonSize::compact, std::nullopt,
      false, [this] { controller_.testOwnProvider(); }, ownCard_);
  testRow->addWidget(test_, 0, Qt::AlignTop);
  testResult_ = new design::AppText({}, 11, QFont::Normal, design::AppPalette::secondaryLabel(), 0, ownCard_);
  testRow->addWidget(testResult_, 1);
  card->addLayout(testRow);
  return ownCard_;
}

void AIFormattingPane::refreshOwnProvider(const AIFormattingView& view) {
  ownCard_->setVisible(view.choice == FormattingChoice::ownProvider && view.ownProvider.has_value());
  if (!view.ownProvider) return;
  const auto choices = ownProviderChoices();
  const auto at = std::find(choices.begin(), choices.end(), *view.ownProvider);
  provider_->setCurrentIndex(static_cast<int>(at - choices.begin()));
  baseURLRow_->setVisible(view.showsBaseURL);
  setTextKeepingEdits(*baseURL_, view.baseURL);
  plainHTTPWarning_->setText(QString::fromStdString(view.plainHTTPWarning));
  plainHTTPWarning_->setVisible(!view.plainHTTPWarning.empty());
  {
    const QSignalBlocker blocker(plainHTTPAllowed_);
    plainHTTPAllowed_->setChecked(view.plainHTTPAllowed);
  }
  plainHTTPAllowed_->setVisible(view.showsPlainHTTPChoice);
  setTextKeepingEdits(*model_, view.model);
  keyRow_->setVisible(view.showsAPIKey);
  keyStatus_->setText(QString::fromStdString(view.apiKeyStatus));
  setupNotice_->setText(QString::fromStdString(view.setupNotice));
  setupNotice_->setVisible(!view.setupNotice.empty());
  test_->setEnabled(view.testEnabled);
  testResult_->setText(QString::fromStdString(view.testResult));
  testResult_->setVisible(!view.testResult.empty());
}

void AIFormattingPane::refresh() {
  const auto view = controller_.view();
  {
    const QSignalBlocker blocker(switch_);
    switch_->setChecked(view.formattingEnabled);
  }
  choice_->setSelection(view.choice == FormattingChoice::none ? -1 : static_cast<int>(view.choice));
  cloudNotice_->setText(QString::fromStdString(view.cloudUnavailableNotice));
  cloudNotice_->setVisible(!view.cloudUnavailableNotice.empty());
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
  refreshOwnProvider(view);
}

void installAIFormattingPane(SettingsPane& pane, app::AppState& appState) {
  pane.addSection(SettingsSection::formatting, QStringLiteral("AI Formatting"),
                  [&appState] { return new AIFormattingPane(appState); });
}

}  // namespace tavrin::ui::settings
