#include "ui/settings/MicrophoneSection.h"

#include <QHBoxLayout>

#include "app/audio/AudioInput.h"
#include "app/session/CaptureSession.h"

namespace tavrin::ui::settings {

MicrophoneSection::MicrophoneSection(app::AppState& appState, QWidget* parent)
    : SettingsCard(parent), appState_(appState), pickerHost_(new QWidget) {
  setObjectName(QStringLiteral("MicrophoneSection"));
  auto* hostLayout = new QHBoxLayout(pickerHost_);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  addRow(QStringLiteral("Microphone"), QStringLiteral("Used for your recordings until Tavrin quits."),
         pickerHost_);
  const auto onChange = [this](const auto&, const auto&) { refresh(); };
  subscriptions_.push_back(appState_.audioInput().availableInputDevices.subscribe(onChange));
  subscriptions_.push_back(appState_.audioInput().activeInputDeviceID.subscribe(onChange));
  subscriptions_.push_back(appState_.audioInput().activeInputDeviceName.subscribe(onChange));
  subscriptions_.push_back(appState_.captureSession().state().subscribe(onChange));
  refresh();
}

void MicrophoneSection::refresh() {
  auto choices = microphoneChoices(appState_);
  const int selection = static_cast<int>(selectedMicrophoneChoice(appState_, choices).value_or(0));
  if (!picker_ || choices != choices_) {
    choices_ = std::move(choices);
    QStringList titles;
    for (const auto& choice : choices_) titles << QString::fromStdString(choice.title);
    if (picker_) {
      pickerHost_->layout()->removeWidget(picker_);
      picker_->hide();
      picker_->deleteLater();
    }
    picker_ = new design::AppMenuPicker(titles, selection, QStringLiteral("Microphone"), pickerHost_);
    pickerHost_->layout()->addWidget(picker_);
    picker_->show();
    picker_->onSelectionChanged([this](int index) {
      chooseMicrophone(appState_, choices_.at(static_cast<std::size_t>(index)));
      // A refused choice snaps back to the one in force.
      refresh();
    });
  } else {
    picker_->setSelection(selection);
  }
  const auto state = appState_.captureSession().state().get();
  picker_->setEnabled(state != app::State::recording && state != app::State::transcribing);
}

}  // namespace tavrin::ui::settings
