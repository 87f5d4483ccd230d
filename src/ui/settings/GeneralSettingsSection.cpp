#include "ui/settings/GeneralSettingsSection.h"

#include <array>

namespace tavrin::ui::settings {
namespace {

// The appearance picker's segments, in order.
constexpr std::array kGeneralAppearanceChoices = {app::ThemePreference::system, app::ThemePreference::light,
                                                  app::ThemePreference::dark};

int generalAppearanceIndex(app::ThemePreference preference) {
  for (std::size_t index = 0; index < kGeneralAppearanceChoices.size(); ++index)
    if (kGeneralAppearanceChoices[index] == preference) return static_cast<int>(index);
  return 0;
}

}  // namespace

GeneralSettingsSection::GeneralSettingsSection(app::AppState& appState, QWidget* parent)
    : SettingsCard(parent),
      appState_(appState),
      appearance_(new design::AppSegmentedControl(
          {QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")},
          generalAppearanceIndex(appState.themePreference.get()), design::AppSegmentedControlStyle::surface,
          design::AppSegmentedControlSize::compact)) {
  setObjectName(QStringLiteral("GeneralSettingsSection"));
  for (auto& setting : generalSettingSwitches(appState_)) addSwitch(std::move(setting));
  addRow(QString::fromUtf8(kAppearanceTitle), QStringLiteral("Follow the desktop, or always light or dark."),
         appearance_);
  appearance_->onSelectionChanged([this](int index) {
    appState_.setThemePreference(kGeneralAppearanceChoices.at(static_cast<std::size_t>(index)));
    showAppearance();
  });
  themeSubscription_ = appState_.themePreference.subscribe(
      [this](const app::ThemePreference&, const app::ThemePreference&) { showAppearance(); });
}

void GeneralSettingsSection::showAppearance() {
  appearance_->setSelection(generalAppearanceIndex(appState_.themePreference.get()));
}

}  // namespace tavrin::ui::settings
