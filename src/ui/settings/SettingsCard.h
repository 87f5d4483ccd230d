#pragma once
// The settings sections' surface: a card of rows, each a title with an optional explanation
// on the left and its control on the right, divided by hairlines. A switch row is bound to a
// SettingSwitch: it shows the value, writes the user's change through it and follows every
// change made elsewhere. Main thread only (the app state's main executor is Qt's loop).

#include <QCheckBox>
#include <QString>
#include <vector>

#include "runtime/Subscription.h"
#include "ui/design/AppCard.h"
#include "ui/settings/SettingSwitch.h"

class QVBoxLayout;

namespace tavrin::ui::settings {

class SettingsCard : public design::AppCard {
 public:
  explicit SettingsCard(QWidget* parent = nullptr);

  // Adds a row; the card owns `control` (which may be null for a row of text only).
  void addRow(const QString& title, const QString& detail, QWidget* control);
  // Adds a switch row for `setting` and returns its switch.
  QCheckBox* addSwitch(SettingSwitch setting);
  // The switch of the row titled `title`, or null.
  QCheckBox* switchNamed(const QString& title) const;

 private:
  struct BoundSwitch {
    QCheckBox* box;
    SettingSwitch setting;
  };
  void showValue(const BoundSwitch& bound) const;

  QVBoxLayout* rows_;
  std::vector<BoundSwitch> switches_;
  std::vector<runtime::Subscription> subscriptions_;
};

}  // namespace tavrin::ui::settings
