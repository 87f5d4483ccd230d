#include "ui/setup/SetupDashboardView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/speech/SpeechModel.h"
#include "app/startup/Onboarding.h"
#include "app/startup/Permissions.h"
#include "ui/design/AppButton.h"
#include "ui/settings/AccountSection.h"
#include "ui/setup/CurrentAppAccessSetupView.h"
#include "ui/setup/QuickStartView.h"
#include "ui/setup/SetupText.h"
#include "ui/setup/SpeechModelStatusView.h"

namespace tavrin::ui::setup {
namespace {

using Checkpoint = app::Onboarding::OnboardingCheckpoint;

design::AppButton* makeSetupButton(const QString& title, design::AppButtonKind kind,
                                   std::function<void()> action) {
  return new design::AppButton(title, kind, design::AppButtonSize::regular, std::nullopt, false,
                               std::move(action));
}

}  // namespace

SetupDashboardView::OnboardingStep SetupDashboardView::initialOnboardingStep(const app::AppState& appState) {
  switch (appState.onboarding().resolveOnboardingStep()) {
    case Checkpoint::account:
      return OnboardingStep::signIn;
    case Checkpoint::coreAccess:
      return OnboardingStep::coreAccess;
    case Checkpoint::screenAccess:
      return appState.onboarding().screenContextAccessStatus.get() ==
                         app::ScreenContextAccessStatus::available &&
                     !appState.onboarding().screenContextSetupReturnPending.get()
                 ? OnboardingStep::quickStart
                 : OnboardingStep::screenAccess;
    case Checkpoint::quickStart:
    case Checkpoint::complete:
      return OnboardingStep::quickStart;
  }
  return OnboardingStep::signIn;
}

SetupDashboardView::SetupDashboardView(app::AppState& appState, OnboardingStep initialStep, QWidget* parent)
    : QWidget(parent),
      appState_(appState),
      step_(initialStep),
      steps_(new QStackedWidget(this)),
      stepCounter_(makeSetupLabel({}, SetupTextStyle::secondary)) {
  setObjectName(QStringLiteral("SetupDashboardView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(48, 40, 48, 40);
  layout->addWidget(stepCounter_);
  if (const auto kept = appState_.defaults().damagedFileKeptAside()) {
    settingsFileNotice_ = makeSetupLabel(
        QStringLiteral("Tavrin could not read its settings file, so set-up starts again. The old file is "
                       "kept in %1")
            .arg(QString::fromStdString(kept->string())),
        SetupTextStyle::body);
    settingsFileNotice_->setObjectName(QStringLiteral("settingsFileNotice"));
    layout->addWidget(settingsFileNotice_);
  }
  layout->addWidget(steps_, 1);
  steps_->addWidget(makeSignInStep());
  steps_->addWidget(makeCoreAccessStep());
  steps_->addWidget(new CurrentAppAccessSetupView(
      appState_, CurrentAppAccessSetupView::Presentation::onboarding,
      [this] { go(OnboardingStep::coreAccess); }, [this] { continueToQuickStart(); },
      [this] { continueToQuickStart(); }));
  steps_->addWidget(new QuickStartView(appState_, QuickStartView::Presentation::onboarding,
                                       [this] { appState_.onboarding().completeQuickStart(); }));
  // The model downloads while the user goes through the steps: its state stays in view, below
  // them. Added after the steps, so the keyboard reaches its buttons after theirs, as they show:
  // a download's Cancel never takes the keyboard before the step's first button.
  speechModel_ = new SpeechModelStatusView(appState_.speechModel());
  layout->addWidget(speechModel_);
  for (int step = static_cast<int>(initialStep); step <= static_cast<int>(OnboardingStep::quickStart); ++step)
    shownSteps_.push_back(static_cast<OnboardingStep>(step));
  go(initialStep);

  const auto onChange = [this](const auto&, const auto&) { refresh(); };
  subscriptions_.push_back(appState_.permissions().isAccessibilityGranted.subscribe(onChange));
  subscriptions_.push_back(appState_.permissions().micPermissionGranted.subscribe(onChange));
  subscriptions_.push_back(appState_.account().tavrinAccount.subscribe(onChange));
}

QWidget* SetupDashboardView::makeSignInStep() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  layout->addWidget(makeSetupLabel(QStringLiteral("Your Tavrin account"), SetupTextStyle::title));
  if (appState_.account().tavrinAppConfig()) {
    // The account line, its notice and the sign-in buttons, as the settings show them.
    account_ = new settings::AccountSection(appState_);
    layout->addWidget(account_);
  } else {
    signIn_ =
        makeSetupLabel(QStringLiteral("Tavrin account is unavailable in this build."), SetupTextStyle::body);
    signIn_->setObjectName(QStringLiteral("signInText"));
    layout->addWidget(signIn_);
  }
  layout->addStretch(1);
  signInContinue_ = makeSetupButton(QStringLiteral("Continue"), design::AppButtonKind::prominent,
                                    [this] { go(OnboardingStep::coreAccess); });
  signInContinue_->setObjectName(QStringLiteral("continue"));
  layout->addWidget(signInContinue_, 0, Qt::AlignRight);
  return page;
}

QWidget* SetupDashboardView::makeCoreAccessStep() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  layout->addWidget(makeSetupLabel(QStringLiteral("Keyboard and microphone"), SetupTextStyle::title));
  layout->addWidget(makeSetupLabel(
      QStringLiteral("Tavrin listens for its shortcuts, records from your microphone while you hold them, "
                     "and types the text where your cursor is."),
      SetupTextStyle::body));
  coreAccess_ = makeSetupLabel({}, SetupTextStyle::body);
  coreAccess_->setObjectName(QStringLiteral("coreAccessText"));
  layout->addWidget(coreAccess_);
  auto* actions = new QHBoxLayout;
  actions->addWidget(makeSetupButton(QStringLiteral("Check Again"), design::AppButtonKind::outline, [this] {
    appState_.permissions().refreshPermissions();
    appState_.permissions().checkMicrophonePermission(true);
  }));
  actions->addWidget(
      makeSetupButton(QStringLiteral("Open Sound Settings"), design::AppButtonKind::ghost, [this] {
        const bool opened = appState_.permissions().openSystemSettingsURL(
            app::Permissions::kMicrophoneSettingsURL, "permission.callout.open_microphone_settings");
        soundSettingsMissing_->setVisible(!opened);
      }));
  actions->addStretch(1);
  layout->addLayout(actions);
  soundSettingsMissing_ =
      makeSetupLabel(QString::fromUtf8(kSoundSettingsMissingText), SetupTextStyle::secondary);
  soundSettingsMissing_->setObjectName(QStringLiteral("soundSettingsMissing"));
  soundSettingsMissing_->hide();
  layout->addWidget(soundSettingsMissing_);
  layout->addStretch(1);
  auto* buttons = new QHBoxLayout;
  if (appState_.account().tavrinAppConfig())
    buttons->addWidget(makeSetupButton(QStringLiteral("Back"), design::AppButtonKind::ghost,
                                       [this] { go(OnboardingStep::signIn); }));
  buttons->addStretch(1);
  coreAccessContinue_ = makeSetupButton(QStringLiteral("Continue"), design::AppButtonKind::prominent,
                                        [this] { go(OnboardingStep::screenAccess); });
  coreAccessContinue_->setObjectName(QStringLiteral("continue"));
  buttons->addWidget(coreAccessContinue_);
  layout->addLayout(buttons);
  return page;
}

void SetupDashboardView::go(OnboardingStep step) {
  step_ = step;
  if (step == OnboardingStep::screenAccess) {
    const auto stored = appState_.onboarding().storedOnboardingCheckpoint();
    if (!stored || *stored < Checkpoint::screenAccess)
      appState_.onboarding().writeOnboardingCheckpoint(Checkpoint::screenAccess);
  }
  steps_->setCurrentIndex(static_cast<int>(step));
  // A counter of one step says nothing; a step done before the window opened (reached by Back)
  // is not counted.
  const auto shown = std::find(shownSteps_.begin(), shownSteps_.end(), step);
  stepCounter_->setVisible(shownSteps_.size() > 1 && shown != shownSteps_.end());
  stepCounter_->setText(QStringLiteral("Step %1 of %2")
                            .arg(static_cast<int>(shown - shownSteps_.begin()) + 1)
                            .arg(static_cast<int>(shownSteps_.size())));
  refresh();
}

QString SetupDashboardView::stepCounterText() const {
  return stepCounter_->isHidden() ? QString() : stepCounter_->text();
}

void SetupDashboardView::continueToQuickStart() {
  appState_.onboarding().advanceToQuickStart();
  go(OnboardingStep::quickStart);
}

QString SetupDashboardView::signInText() const {
  if (!account_) return signIn_->text();
  const QString notice = account_->noticeText();
  return notice.isEmpty() ? account_->statusText() : account_->statusText() + QStringLiteral("\n") + notice;
}

QString SetupDashboardView::coreAccessText() const { return coreAccess_->text(); }

QString SetupDashboardView::settingsFileNoticeText() const {
  return settingsFileNotice_ ? settingsFileNotice_->text() : QString();
}

bool SetupDashboardView::canContinueFromCoreAccess() const { return coreAccessContinue_->isEnabled(); }

void SetupDashboardView::refresh() {
  signInContinue_->setEnabled(!appState_.account().tavrinAppConfig() ||
                              appState_.account().tavrinAccount.get().has_value());
  const bool microphone = appState_.permissions().micPermissionGranted.get();
  coreAccess_->setText(setupAccessLine(QStringLiteral("Shortcuts and typing"),
                                       appState_.permissions().isAccessibilityGranted.get(),
                                       QString::fromUtf8(kAccessibilityMissingText)) +
                       QStringLiteral("\n") +
                       setupAccessLine(QStringLiteral("Microphone"), microphone,
                                       QString::fromUtf8(app::Permissions::kMicrophoneRequiredMessage)));
  coreAccessContinue_->setEnabled(appState_.hasRequiredSetupAccess());
}

}  // namespace tavrin::ui::setup
