#include "ui/ask/AskPane.h"
#include "app/account/Account.h"
#include "app/ask/Ask.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>

#include "app/ask/AssistantInstructions.h"
#include "ui/design/AppButton.h"
#include "ui/design/AppDivider.h"
#include "ui/design/AppIconView.h"
#include "ui/design/AppPalette.h"
#include "ui/design/DashboardPageHeader.h"
#include "ui/design/IconLibrary.h"
#include "ui/design/WidgetColors.h"

namespace tavrin::ui::ask {
namespace {

using Scope = AskPane::StyleInstructionScope;

struct ScopeTexts {
  const char* title;
  const char* description;
  const char* placeholder;
};

ScopeTexts scopeTexts(Scope scope) {
  switch (scope) {
    case Scope::global:
      return {"Global", "Tavrin follows these rules whenever it writes for you.",
              "Keep sentences short, use plain language, and avoid em dashes."};
    case Scope::email:
      return {"Email", "Tavrin follows these rules when drafting or rewriting email.",
              "Keep emails brief. Sign off with \u201CBest, Brell.\u201D"};
    case Scope::messages:
      break;
  }
  return {"Messages", "Tavrin follows these rules when writing in messaging apps.",
          "Lowercase, casual, no periods at the end."};
}

QFont askPaneFont(QFont font, int pixels, QFont::Weight weight) {
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

QLabel* askPaneLabel(const QString& text, int pixels, QFont::Weight weight, const design::AppColor& color,
                     QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(askPaneFont(label->font(), pixels, weight));
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, design::resolvedFor(*parent, color));
  label->setPalette(palette);
  return label;
}

// A rounded surface in the card background colour.
class AskPaneCard : public QWidget {
 public:
  AskPaneCard(const design::AppColor& fill, int radius, QWidget* parent)
      : QWidget(parent), fill_(fill), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(design::resolvedFor(*this, fill_));
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
  }

 private:
  const design::AppColor& fill_;
  int radius_;
};

}  // namespace

QString AskPane::reasonText(app::CommandModeBlockReason reason) {
  using Reason = app::CommandModeBlockReason;
  switch (reason) {
    case Reason::signedOut:
      return QStringLiteral("Sign in to your Tavrin account to use Ask.");
    case Reason::offline:
      return QStringLiteral("Ask needs a live internet connection.");
    case Reason::sessionRefreshNeeded:
      return QStringLiteral("Reconnect your Tavrin account to keep using Ask.");
    case Reason::notConfigured:
      return QStringLiteral("Tavrin Cloud is unavailable in this build.");
    case Reason::none:
      break;
  }
  return {};
}

AskPane::AskPane(app::AppState& appState, OpenSettings onOpenSettings, QWidget* parent)
    : QScrollArea(parent), appState_(appState), onOpenSettings_(std::move(onOpenSettings)) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(32);
  layout->addWidget(new design::DashboardPageHeader(QStringLiteral("Ask"), std::nullopt, content));
  layout->addWidget(makeAskCard());
  layout->addWidget(makeInstructionSection());
  layout->addStretch(1);
  setWidget(content);

  const auto onChange = [this](const auto&, const auto&) { refresh(); };
  subscriptions_.push_back(appState_.ask().commandModeEnabled().subscribe(onChange));
  subscriptions_.push_back(appState_.account().tavrinAccountStatus.subscribe(onChange));
  subscriptions_.push_back(appState_.account().tavrinAccount.subscribe(onChange));
  subscriptions_.push_back(appState_.account().tavrinBackendSession.subscribe(onChange));
  const auto& instructions = appState_.assistantInstructions();
  for (const auto* text :
       {&instructions.assistantGlobalInstructions, &instructions.assistantEmailInstructions,
        &instructions.assistantMessagingInstructions})
    subscriptions_.push_back(text->subscribe(onChange));
  refresh();
}

QWidget* AskPane::makeAskCard() {
  auto* card = new AskPaneCard(design::AppPalette::cardBackground(), 12, this);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(12);
  auto* tile = new AskPaneCard(design::AppPalette::iconTileFill(), 8, card);
  tile->setFixedSize(32, 32);
  auto* tileLayout = new QVBoxLayout(tile);
  tileLayout->setContentsMargins(6, 6, 6, 6);
  tileLayout->addWidget(new design::AppIconView(design::AppIcon::ask, 20, tile));
  row->addWidget(tile);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(
      askPaneLabel(QStringLiteral("Ask"), 13, QFont::Normal, design::AppPalette::textPrimary(), card));
  texts->addWidget(askPaneLabel(QStringLiteral("Ask a question, draft a reply, or rewrite something."), 11,
                                QFont::Normal, design::AppPalette::secondaryLabel(), card));
  row->addLayout(texts, 1);
  switch_ = new QCheckBox(card);
  switch_->setAccessibleName(QStringLiteral("Ask"));
  connect(switch_, &QCheckBox::toggled, this, [this](bool on) {
    if (on != appState_.ask().commandModeEnabled().get()) appState_.setAskEnabled(on);
  });
  row->addWidget(switch_);
  column->addLayout(row);

  divider_ = new design::AppDivider(card);
  divider_->setContentsMargins(12, 0, 12, 0);
  column->addWidget(divider_);
  banner_ = new QWidget(card);
  auto* bannerRow = new QHBoxLayout(banner_);
  bannerRow->setContentsMargins(16, 14, 16, 14);
  bannerRow->setSpacing(12);
  auto* symbol = new QLabel(banner_);
  symbol->setPixmap(QPixmap::fromImage(design::IconLibrary::render(
      "exclamationmark.triangle.fill", 11, design::resolvedFor(*this, design::AppPalette::warning()))));
  symbol->setContentsMargins(0, 2, 0, 0);
  bannerRow->addWidget(symbol, 0, Qt::AlignTop);
  auto* bannerTexts = new QVBoxLayout;
  bannerTexts->setSpacing(4);
  bannerTexts->addWidget(askPaneLabel(QStringLiteral("Ask requires Tavrin Cloud"), 13, QFont::Normal,
                                      design::AppPalette::textPrimary(), banner_));
  reason_ = askPaneLabel({}, 11, QFont::Normal, design::AppPalette::secondaryLabel(), banner_);
  bannerTexts->addWidget(reason_);
  bannerRow->addLayout(bannerTexts, 1);
  if (onOpenSettings_) {
    openAccount_ = new design::AppButton(
        QStringLiteral("Open Account"), design::AppButtonKind::outline, design::AppButtonSize::compact,
        std::nullopt, false, [this] { onOpenSettings_(app::AISettingsFocusTarget::account); }, banner_);
    bannerRow->addWidget(openAccount_, 0, Qt::AlignTop);
  }
  column->addWidget(banner_);
  return card;
}

QWidget* AskPane::makeInstructionSection() {
  auto* section = new QWidget(this);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(askPaneLabel(QStringLiteral("Style instructions"), 13, QFont::Medium,
                                 design::AppPalette::secondaryLabel(), section));
  auto* inner = new QVBoxLayout;
  inner->setSpacing(12);
  scopes_ = new design::AppSegmentedControl(
      {QString::fromUtf8(scopeTexts(Scope::global).title), QString::fromUtf8(scopeTexts(Scope::email).title),
       QString::fromUtf8(scopeTexts(Scope::messages).title)},
      0, design::AppSegmentedControlStyle::surface, design::AppSegmentedControlSize::regular, section);
  scopes_->onSelectionChanged([this](int index) { selectScope(static_cast<Scope>(index)); });
  inner->addWidget(scopes_);
  auto* editorCard = new AskPaneCard(design::AppPalette::cardBackground(), 12, section);
  editorCardLayout_ = new QVBoxLayout(editorCard);
  editorCardLayout_->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(editorCard);
  column->addLayout(inner);
  rebuildEditor();
  return section;
}

const runtime::Published<std::string>& AskPane::scopeText(Scope scope) const {
  switch (scope) {
    case Scope::global:
      return appState_.assistantInstructions().assistantGlobalInstructions;
    case Scope::email:
      return appState_.assistantInstructions().assistantEmailInstructions;
    case Scope::messages:
      break;
  }
  return appState_.assistantInstructions().assistantMessagingInstructions;
}

void AskPane::selectScope(Scope scope) {
  if (scope == selected_) return;
  selected_ = scope;
  scopes_->setSelection(static_cast<int>(scope));
  rebuildEditor();
}

// A fresh editor per scope, so focus and scrolling start anew.
void AskPane::rebuildEditor() {
  if (editor_) editor_->deleteLater();
  const auto texts = scopeTexts(selected_);
  editor_ = new AssistantInstructionEditor(
      QString::fromUtf8(texts.description), QString::fromUtf8(texts.placeholder),
      QString::fromStdString(scopeText(selected_).get()), AssistantInstructionTextView::kMaxCharacters,
      editorCardLayout_->parentWidget());
  const Scope scope = selected_;
  editor_->onTextChanged([this, scope](const QString& text) {
    const auto slot = scope == Scope::global  ? app::AssistantInstructionSlot::globalWriting
                      : scope == Scope::email ? app::AssistantInstructionSlot::email
                                              : app::AssistantInstructionSlot::messaging;
    appState_.assistantInstructions().updateAssistantInstructions(slot, text.toStdString());
  });
  editorCardLayout_->addWidget(editor_);
}

void AskPane::refresh() {
  const bool enabled = appState_.ask().commandModeEnabled().get();
  {
    const QSignalBlocker quiet(switch_);
    switch_->setChecked(enabled);
  }
  const auto reason = appState_.ask().commandModeAvailability();
  const bool blocked = enabled && reason != app::CommandModeBlockReason::none;
  divider_->setHidden(!blocked);
  banner_->setHidden(!blocked);
  reason_->setText(reasonText(reason));
  editor_->setText(QString::fromStdString(scopeText(selected_).get()));
}

void AskPane::showEvent(QShowEvent* event) {
  refresh();
  QScrollArea::showEvent(event);
}

}  // namespace tavrin::ui::ask
