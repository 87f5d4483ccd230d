#include "ui/setup/CurrentAppAccessSetupView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "app/startup/Onboarding.h"
#include "ui/design/AppButton.h"
#include "ui/setup/SetupText.h"

namespace tavrin::ui::setup {

CurrentAppAccessSetupView::CurrentAppAccessSetupView(app::AppState& appState, Presentation presentation,
                                                     std::optional<std::function<void()>> onBack,
                                                     std::function<void()> onSkip,
                                                     std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), appState_(appState), status_(makeSetupLabel({}, SetupTextStyle::body)) {
  setObjectName(QStringLiteral("CurrentAppAccessSetupView"));
  auto* layout = new QVBoxLayout(this);
  if (presentation == Presentation::standalone) layout->setContentsMargins(56, 48, 56, 48);
  layout->setSpacing(14);
  layout->addWidget(makeSetupLabel(QStringLiteral("Screen context"), SetupTextStyle::title));
  layout->addWidget(makeSetupLabel(
      QStringLiteral("Ask can include a picture of the window you are working in, so it can answer about "
                     "what you see. Nothing is captured until you ask."),
      SetupTextStyle::body));
  status_->setObjectName(QStringLiteral("status"));
  layout->addWidget(status_);
  auto* checkButton =
      new design::AppButton(QStringLiteral("Check Screen Access"), design::AppButtonKind::outline,
                            design::AppButtonSize::regular, std::nullopt, false, [this] { check(); });
  checkButton->setObjectName(QStringLiteral("check"));
  layout->addWidget(checkButton, 0, Qt::AlignLeft);
  layout->addStretch(1);

  auto* buttons = new QHBoxLayout;
  if (onBack)
    buttons->addWidget(new design::AppButton(QStringLiteral("Back"), design::AppButtonKind::ghost,
                                             design::AppButtonSize::regular, std::nullopt, false, *onBack));
  buttons->addStretch(1);
  auto* skip = new design::AppButton(QStringLiteral("Skip"), design::AppButtonKind::ghost,
                                     design::AppButtonSize::regular, std::nullopt, false, std::move(onSkip));
  skip->setObjectName(QStringLiteral("skip"));
  buttons->addWidget(skip);
  auto* done = new design::AppButton(
      presentation == Presentation::standalone ? QStringLiteral("Done") : QStringLiteral("Continue"),
      design::AppButtonKind::prominent, design::AppButtonSize::regular, std::nullopt, false,
      std::move(onDone));
  done->setObjectName(QStringLiteral("done"));
  buttons->addWidget(done);
  layout->addLayout(buttons);

  refresh();
  const auto onChange = [this](const auto&, const auto&) { refresh(); };
  subscriptions_.push_back(appState_.onboarding().screenContextAccessStatus.subscribe(onChange));
  subscriptions_.push_back(appState_.onboarding().screenContextCaptureValidationFailed.subscribe(onChange));
  subscriptions_.push_back(appState_.onboarding().screenContextSetupReturnPending.subscribe(onChange));
}

QString CurrentAppAccessSetupView::statusText() const { return status_->text(); }

void CurrentAppAccessSetupView::check() {
  if (appState_.onboarding().screenContextAccessStatus.get() == app::ScreenContextAccessStatus::notSetUp) {
    appState_.onboarding().requestScreenContextPermission();
    return;
  }
  appState_.onboarding().refreshScreenContextAccessStatus();
  appState_.onboarding().validateScreenContextCapture("setup_refresh");
}

void CurrentAppAccessSetupView::refresh() {
  using app::ScreenContextAccessStatus;
  QString text;
  if (appState_.onboarding().screenContextAccessStatus.get() != ScreenContextAccessStatus::available) {
    text =
        QStringLiteral("Screen context needs an X11 session: this desktop does not let us read the screen.");
  } else if (appState_.onboarding().screenContextCaptureValidationFailed.get()) {
    text = QStringLiteral(
        "The test picture came back empty. Check that a window is on screen, then check again.");
  } else if (appState_.onboarding().screenContextSetupReturnPending.get()) {
    text = QStringLiteral("The screen can be read. Check Screen Access takes one test picture to be sure.");
  } else {
    text = QStringLiteral("Screen context is ready.");
  }
  status_->setText(text);
}

}  // namespace tavrin::ui::setup
