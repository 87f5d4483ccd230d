#pragma once
// The shortcut section of the settings page: the dictate, Ask and hands-free rows on one card
// and the button that resets every shortcut. It shows the app state's bindings as they change,
// refreshes the rows' conflict verdicts when it appears and when a binding changes, and ends
// any capture when it goes away. Main thread only.

#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "runtime/Subscription.h"
#include "ui/settings/ShortcutSettingsModel.h"

namespace tavrin::ui::design {
class AppButton;
}

namespace tavrin::ui::settings {

class ShortcutRow;

class ShortcutSettingsSection : public QWidget {
 public:
  // `installKeyFilter` defaults to the application-wide Qt key filter.
  explicit ShortcutSettingsSection(app::AppState& appState,
                                   ShortcutSettingsModel::KeyFilterInstaller installKeyFilter = {},
                                   QWidget* parent = nullptr);

  ShortcutSettingsModel& model() { return model_; }
  ShortcutRow& row(ShortcutRowSlot slot) const { return *rows_[static_cast<std::size_t>(slot)]; }
  design::AppButton& resetButton() const { return *reset_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void bindingsChanged();
  // Each row says how its key is used with the binding and layout in force.
  void refreshSubtitles();

  app::AppState& appState_;
  ShortcutSettingsModel model_;
  std::array<ShortcutRow*, kShortcutRowSlots.size()> rows_{};
  design::AppButton* reset_;
  std::vector<runtime::Subscription> observers_;
};

}  // namespace tavrin::ui::settings
