#include "ui/settings/ShortcutSettingsSection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "app/shortcuts/Shortcuts.h"
#include "shortcuts/KeyboardLayoutNames.h"
#include "ui/design/AppButton.h"
#include "ui/design/AppCard.h"
#include "ui/design/AppDivider.h"
#include "ui/design/AppPalette.h"
#include "ui/settings/ShortcutKeyFilter.h"
#include "ui/settings/ShortcutRow.h"

namespace tavrin::ui::settings {
namespace {

struct ShortcutRowText {
  const char* title;
  const char* subtitle;
};

// Where the layout makes the Ask key its AltGr, the key counts only once released alone, so a
// tap starts Ask and the next tap sends it.
bool isTappedAskKey(const std::optional<shortcuts::ShortcutBinding>& binding) {
  return binding && binding->kind.isModifierOnly() && shortcuts::isLayoutAltGr(binding->kind.keyCode());
}

ShortcutRowText shortcutRowText(ShortcutRowSlot slot,
                                const std::optional<shortcuts::ShortcutBinding>& binding) {
  switch (slot) {
    case ShortcutRowSlot::pushToTalk:
      return {"Dictate", "Hold to dictate; release to insert the text."};
    case ShortcutRowSlot::ask:
      if (isTappedAskKey(binding))
        return {"Ask", "Tap to ask about the screen or the selected text; tap again to send."};
      return {"Ask", "Hold to ask about the screen or the selected text."};
    case ShortcutRowSlot::handsFree:
      break;
  }
  return {"Hands-free", "Press to dictate without holding; press again to stop."};
}

}  // namespace

ShortcutSettingsSection::ShortcutSettingsSection(app::AppState& appState,
                                                 ShortcutSettingsModel::KeyFilterInstaller installKeyFilter,
                                                 QWidget* parent)
    : QWidget(parent),
      appState_(appState),
      model_(appState, installKeyFilter
                           ? std::move(installKeyFilter)
                           : ShortcutSettingsModel::KeyFilterInstaller(&ShortcutKeyFilter::install)) {
  setObjectName(QStringLiteral("shortcutSettings"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* card = new design::AppCard(design::AppPalette::cardBackground(), 12, std::nullopt, this);
  auto* rows = new QVBoxLayout(card);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (const auto slot : kShortcutRowSlots) {
    if (slot != kShortcutRowSlots.front()) rows->addWidget(new design::AppDivider(card));
    const auto text = shortcutRowText(slot, model_.currentBinding(slot));
    auto* row = new ShortcutRow(QString::fromUtf8(text.title), QString::fromUtf8(text.subtitle),
                                model_.sessionPointer(slot), model_.currentBinding(slot),
                                {[this, slot] { model_.beginShortcutCapture(slot); },
                                 [this, slot] { model_.confirmShortcutCapture(slot); },
                                 [this, slot] { model_.cancelShortcutCapture(slot); }},
                                card);
    rows_[static_cast<std::size_t>(slot)] = row;
    rows->addWidget(row);
  }
  layout->addWidget(card);
  auto* footer = new QHBoxLayout;
  footer->addStretch(1);
  reset_ = new design::AppButton(
      QStringLiteral("Reset shortcuts"), design::AppButtonKind::outline, design::AppButtonSize::compact,
      std::nullopt, false, [this] { model_.resetAllShortcuts(); }, this);
  footer->addWidget(reset_);
  layout->addLayout(footer);

  const auto follow = [this](const auto&, const auto&) { bindingsChanged(); };
  observers_.push_back(appState_.shortcuts().shortcutBinding.subscribe(follow));
  observers_.push_back(appState_.shortcuts().commandShortcutBinding.subscribe(follow));
  observers_.push_back(appState_.shortcuts().handsFreeMode.subscribe(follow));
  observers_.push_back(appState_.shortcuts().customHandsFreeBinding.subscribe(follow));
  observers_.push_back(appState_.shortcuts().promotionBinding.subscribe(follow));
  // Another layout names the keys otherwise, and may make the Ask key its AltGr.
  observers_.push_back(shortcuts::observeKeyboardLayoutChanges([this] { bindingsChanged(); }));
}

void ShortcutSettingsSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The layout may have changed since the section last showed.
  refreshSubtitles();
  model_.refreshShortcutSessions();
}

void ShortcutSettingsSection::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  model_.disappear();
}

void ShortcutSettingsSection::bindingsChanged() {
  for (const auto slot : kShortcutRowSlots) row(slot).setCurrentBinding(model_.currentBinding(slot));
  refreshSubtitles();
  model_.refreshShortcutSessions();
}

void ShortcutSettingsSection::refreshSubtitles() {
  for (const auto slot : kShortcutRowSlots)
    row(slot).setSubtitle(QString::fromUtf8(shortcutRowText(slot, model_.currentBinding(slot)).subtitle));
}

}  // namespace tavrin::ui::settings
