// The app shell's windows, views and tray menu over the app state of fakes, on Qt's
// offscreen platform; renders are kept under <build>/ui-renders/.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "app/AppStateTestKit.h"
#include "app/account/Account.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/library/UnsavedChanges.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "app/shortcuts/Shortcuts.h"
#include "app/speech/SpeechModel.h"
#include "app/startup/Onboarding.h"
#include "app/startup/Permissions.h"
#include "foundation/FileUserDefaults.h"
#include "foundation/InMemoryCredentialStore.h"
#include "foundation/Json.h"
#include "foundation/UpdateManager.h"
#include "library/LibraryTestSupport.h"
#include "runtime/ThreadPool.h"
#include "shortcuts/FakeKeyboardLayoutNames.h"
#include "testsupport/SmallDisk.h"
#include "ui/dashboard/DashboardBannerStrip.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/design/AppText.h"
#include "ui/settings/AccountSection.h"
#include "ui/settings/SettingsPane.h"
#include "ui/setup/CurrentAppAccessSetupView.h"
#include "ui/setup/ModelDownloadRow.h"
#include "ui/setup/QuickStartView.h"
#include "ui/setup/SetupDashboardView.h"
#include "ui/setup/SetupText.h"
#include "ui/setup/SpeechModelStatusView.h"
#include "ui/setup/VocabularyModelStatusView.h"
#include "ui/shell/DashboardContent.h"
#include "ui/shell/DesktopLaunchers.h"
#include "ui/shell/MenuBarView.h"
#include "ui/shell/QtAppWindows.h"
#include "ui/shell/ShellIntegration.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/RenderCheck.h"

namespace tavrin::ui::shell {
namespace {

using setup::SetupDashboardView;
using Step = SetupDashboardView::OnboardingStep;

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() { ui::testing::qtTestApplication(); }
  ~ShellTest() override { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  std::shared_ptr<app::AppState> make() {
    auto state = kit.make();
    windows->attach(state);
    return state;
  }
  void deliver() {
    kit.main.runUntilIdle();
    QApplication::processEvents();
  }
  // The set-up window on the screen, if any.
  static QWidget* shownSetupFrame() {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == QStringLiteral("SetupWindow") && top->isVisible()) return top;
    return nullptr;
  }
  static QImage rendered(QWidget& widget) {
    widget.show();
    QApplication::processEvents();
    return widget.grab().toImage();
  }

  app::testing::AppStateKit kit{"shell"};
  std::shared_ptr<QtAppWindows> windows = std::make_shared<QtAppWindows>(nullptr);
};

TEST_F(ShellTest, TheOnboardingStartsAtTheFirstStepStillToDo) {
  struct Case {
    bool backend;
    bool listenerWorks;
    Step expected;
  };
  const Case cases[] = {
      {true, true, Step::signIn}, {false, false, Step::coreAccess}, {false, true, Step::screenAccess}};
  for (const auto& c : cases) {
    app::testing::AppStateKit local("shell-step");
    if (c.backend) local.services.tavrinAppConfig = app::testing::testAppConfig();
    local.accessibility->trusted = false;
    if (!c.listenerWorks) local.taps.failWith = "no X11 session";
    auto state = local.make();
    state->permissions().refreshPermissions();
    EXPECT_EQ(SetupDashboardView::initialOnboardingStep(*state), c.expected);
  }
}

// The first set-up screen counts the steps from itself on: a newcomer whose access is there
// already starts at a later step, which is step 1; one who has only the quick start left sees
// no counter. A step done before, reached by Back, is not counted.
TEST_F(ShellTest, TheFirstSetUpScreenCountsTheStepsItShows) {
  struct Case {
    const char* name;
    bool backend;
    bool listenerWorks;
    bool screenAvailable;
    std::vector<QString> counters;  // from the first screen to the quick start
  };
  const Case cases[] = {
      {"a backend to sign in to",
       true,
       false,
       false,
       {QStringLiteral("Step 1 of 4"), QStringLiteral("Step 2 of 4"), QStringLiteral("Step 3 of 4"),
        QStringLiteral("Step 4 of 4")}},
      {"no backend, access missing",
       false,
       false,
       false,
       {QStringLiteral("Step 1 of 3"), QStringLiteral("Step 2 of 3"), QStringLiteral("Step 3 of 3")}},
      {"no backend, core access there",
       false,
       true,
       false,
       {QStringLiteral("Step 1 of 2"), QStringLiteral("Step 2 of 2")}},
      {"no backend, every access there", false, true, true, {QString()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::testing::AppStateKit local("shell-step-count");
    if (c.backend) local.services.tavrinAppConfig = app::testing::testAppConfig();
    local.accessibility->trusted = false;
    if (!c.listenerWorks) local.taps.failWith = "no X11 session";
    auto state = local.make();
    state->permissions().refreshPermissions();
    if (c.screenAvailable)
      state->onboarding().screenContextAccessStatus = app::ScreenContextAccessStatus::available;
    const auto first = SetupDashboardView::initialOnboardingStep(*state);
    SetupDashboardView view(*state, first);
    for (std::size_t shown = 0; shown < c.counters.size(); ++shown) {
      view.go(static_cast<Step>(static_cast<int>(first) + static_cast<int>(shown)));
      EXPECT_EQ(view.stepCounterText(), c.counters[shown]) << "screen " << shown + 1;
    }
    EXPECT_EQ(view.step(), Step::quickStart);
    if (first == Step::screenAccess) {
      view.go(Step::coreAccess);
      EXPECT_EQ(view.stepCounterText(), QString()) << "Back to a step done before";
    }
  }
}

TEST_F(ShellTest, WithoutABackendTheSignInStepSaysSoAndContinues) {
  kit.accessibility->trusted = false;
  kit.taps.failWith = "no X11 session";
  auto state = make();
  state->permissions().refreshPermissions();
  SetupDashboardView view(*state, Step::signIn);
  EXPECT_EQ(view.signInText(), QStringLiteral("Tavrin account is unavailable in this build."));
  view.findChild<QWidget*>(QStringLiteral("continue"))->setFocus();
  view.go(Step::coreAccess);
  EXPECT_TRUE(view.coreAccessText().contains(QString::fromUtf8(setup::kAccessibilityMissingText)));
  EXPECT_FALSE(view.canContinueFromCoreAccess());

  kit.taps.failWith.reset();
  state->permissions().refreshPermissions();
  deliver();
  EXPECT_FALSE(view.coreAccessText().contains(QString::fromUtf8(setup::kAccessibilityMissingText)));
  EXPECT_TRUE(view.canContinueFromCoreAccess());
  view.resize(600, 560);
  EXPECT_TRUE(testing::saveRender(rendered(view), QStringLiteral("onboarding-core-access")));
}

// A settings file that no longer reads is kept aside and the store starts empty, which
// takes the user back to set-up: the set-up window says why and where the old file is.
TEST_F(ShellTest, ADamagedSettingsFileIsNamedInTheOnboarding) {
  const auto root = *kit.environment->cleanupRootURL();
  const auto file = foundation::FileUserDefaults::suiteFile(root / "config", "onboarding-notice");
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << R"({"onboarding.checkpoint":"complete",)";
  // Left to the end of the process: the store, which the kit keeps, writes on it.
  static auto* writer = new runtime::ThreadPool(1);
  auto damaged = std::make_shared<foundation::FileUserDefaults>(file, *writer);
  ASSERT_TRUE(damaged->damagedFileKeptAside());
  EXPECT_TRUE(std::filesystem::exists(*damaged->damagedFileKeptAside()));
  kit.environment = std::make_shared<foundation::AppEnvironment>(
      damaged, std::make_shared<foundation::InMemoryCredentialStore>(), kit.environment->directories(),
      kit.environment->sharedDiagnosticLog(), std::nullopt, root);
  kit.services.environment = kit.environment;
  auto state = make();
  EXPECT_EQ(state->onboarding().storedOnboardingCheckpoint(), std::nullopt);
  SetupDashboardView view(*state, Step::signIn);
  EXPECT_EQ(view.settingsFileNoticeText(),
            QStringLiteral("Tavrin could not read its settings file, so set-up starts again. The old file is "
                           "kept in ") +
                QString::fromStdString(damaged->damagedFileKeptAside()->string()));

  app::testing::AppStateKit healthy("shell-settings-read");
  auto fresh = healthy.make();
  EXPECT_TRUE(SetupDashboardView(*fresh, Step::signIn).settingsFileNoticeText().isEmpty());
  state.reset();
  fresh.reset();
  kit.main.runUntilIdle();
  healthy.main.runUntilIdle();
}

// The keyboard goes through the onboarding window's controls in the order they show, top to
// bottom: the first step's first button takes it first, though the model's download row below
// already shows Cancel when the window comes up.
TEST_F(ShellTest, TheOnboardingWindowsKeyboardOrderFollowsItsControlsTopToBottom) {
  kit.services.tavrinAppConfig = app::testing::testAppConfig();
  auto state = make();
  state->speechModel().modelWarmupStatus =
      app::ModelWarmupStatus{app::ModelWarmupStatus::Downloading{app::ModelWarmupProgress{}}};
  deliver();
  auto setupWindow = windows->presentSetupWindow(app::SetupWindowKind::onboarding, [] {});
  ASSERT_NE(setupWindow, nullptr);
  QWidget* frame = shownSetupFrame();
  ASSERT_NE(frame, nullptr);
  std::vector<const QWidget*> order;
  for (const QWidget* widget = frame->nextInFocusChain(); widget != frame;
       widget = widget->nextInFocusChain())
    if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
      order.push_back(widget);
  ASSERT_GE(order.size(), 3U);
  const auto* first = qobject_cast<const QAbstractButton*>(order.front());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text(), QStringLiteral("Sign In with Email"));
  for (std::size_t next = 1; next < order.size(); ++next)
    EXPECT_LE(order[next - 1]->mapTo(frame, QPoint()).y(), order[next]->mapTo(frame, QPoint()).y())
        << order[next]->metaObject()->className() << " " << order[next]->objectName().toStdString();
  setupWindow->close();
}

// The set-up window and the settings show the model's download with Cancel, and a failure
// with what went wrong and Retry; the vocabulary model's download below it the same way.
TEST_F(ShellTest, TheSpeechModelsDownloadShowsItsProgressWithCancelAndAFailureWithRetry) {
  auto state = make();
  SetupDashboardView view(*state, Step::signIn);
  auto& status = view.speechModelStatus();
  auto& download = status.download();
  app::ModelWarmupProgress progress;
  progress.fractionCompleted = 0.62;
  progress.completedBytes = 412'000'000;
  progress.totalBytes = 670'000'000;
  state->speechModel().modelWarmupStatus =
      app::ModelWarmupStatus{app::ModelWarmupStatus::Downloading{progress}};
  deliver();
  EXPECT_EQ(status.titleText(), QStringLiteral("Speech model is downloading"));
  EXPECT_EQ(download.progressText(), QStringLiteral("Downloading speech model (62%). 412.0 MB of 670.0 MB"));
  EXPECT_EQ(download.progressPercent(), 62);
  EXPECT_TRUE(download.canCancel());
  EXPECT_FALSE(download.canRetry());
  view.resize(600, 560);
  EXPECT_TRUE(testing::saveRender(rendered(view), QStringLiteral("onboarding-model-download")));

  const std::string message = "Tavrin could not reach the speech-model host. The download failed: no host.";
  state->speechModel().modelWarmupStatus = app::ModelWarmupStatus{
      app::ModelWarmupStatus::Failed{app::ModelWarmupFailureReason::serviceUnavailable, message}};
  deliver();
  EXPECT_EQ(status.detailText(), QString::fromStdString(message));
  EXPECT_EQ(download.progressPercent(), -1);
  EXPECT_FALSE(download.canCancel());
  EXPECT_TRUE(download.canRetry());
  download.retry();
  EXPECT_EQ(kit.records("model.retry.requested").size(), 1U);

  auto& vocabulary = status.vocabulary();
  EXPECT_EQ(vocabulary.text(), QString()) << "no vocabulary model line while it is not needed";
  EXPECT_TRUE(vocabulary.isHidden());
  progress.fractionCompleted = 0.4;
  progress.completedBytes = 244'000'000;
  progress.totalBytes = 610'000'000;
  state->speechModel().vocabularyModelStatus =
      app::ModelWarmupStatus{app::ModelWarmupStatus::Downloading{progress}};
  deliver();
  EXPECT_FALSE(vocabulary.isHidden());
  EXPECT_EQ(vocabulary.download().progressText(),
            QStringLiteral("Downloading vocabulary model (40%). 244.0 MB of 610.0 MB"));
  EXPECT_EQ(vocabulary.download().progressPercent(), 40);
  EXPECT_TRUE(vocabulary.download().canCancel());
  EXPECT_FALSE(vocabulary.download().canRetry());
  EXPECT_TRUE(testing::saveRender(rendered(view), QStringLiteral("onboarding-vocabulary-model-download")));
  vocabulary.download().cancel();
  deliver();
  EXPECT_EQ(kit.records("vocabulary_model.cancelled").size(), 1U);
  EXPECT_TRUE(vocabulary.text().startsWith(QStringLiteral("Vocabulary model: The download was cancelled.")))
      << vocabulary.text().toStdString();
  EXPECT_FALSE(vocabulary.download().canCancel());
  EXPECT_TRUE(vocabulary.download().canRetry());

  settings::SettingsPane pane;
  installSettingsSections(pane, *state);
  const auto* settingsStatus =
      dynamic_cast<setup::SpeechModelStatusView*>(pane.section(settings::SettingsSection::speechModel));
  ASSERT_NE(settingsStatus, nullptr);
  // Set-up is over where the settings show the model: nothing to finish meanwhile.
  const struct {
    app::ModelWarmupStatus status;
    QString setUp, settings;
  } details[] = {
      {{app::ModelWarmupStatus::Downloading{progress}},
       QStringLiteral("You can finish setup now. Dictation will unlock as soon as the download completes."),
       QStringLiteral("Dictation will unlock as soon as the download completes.")},
      {{app::ModelWarmupStatus::Loading{}},
       QStringLiteral("You can finish setup now. Dictation will unlock as soon as setup finishes."),
       QStringLiteral("Dictation will unlock as soon as it is loaded.")},
  };
  for (const auto& d : details) {
    state->speechModel().modelWarmupStatus = d.status;
    deliver();
    EXPECT_EQ(status.detailText(), d.setUp);
    EXPECT_EQ(settingsStatus->detailText(), d.settings);
  }
}

// "Open Sound Settings" tries pavucontrol, then the desktop's own page, and says so on the
// onboarding page when no program exists.
TEST_F(ShellTest, OpenSoundSettingsFallsBackAndSaysSoWhenNothingOpens) {
  struct Case {
    const char* desktop;
    const char* desktopProgram;
  };
  const Case cases[] = {{"KDE", "systemsettings"},
                        {"ubuntu:GNOME", nullptr},
                        {"X-Cinnamon", "cinnamon-settings"},
                        {"", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktop);
    const auto programs = soundSettingsPrograms(c.desktop);
    ASSERT_GE(programs.size(), 3U);
    EXPECT_EQ(programs[0], (DesktopProgram{"pavucontrol", {"--tab=4"}}));
    EXPECT_EQ(programs[1].program, "pavucontrol-qt");
    if (c.desktopProgram) {
      EXPECT_EQ(programs[2].program, c.desktopProgram);
    }
    EXPECT_EQ(programs.back(), (DesktopProgram{"gnome-control-center", {"sound"}}));
  }

  auto state = make();
  kit.systemSettings->opens = false;
  SetupDashboardView view(*state, Step::coreAccess);
  auto* missing = view.findChild<QWidget*>(QStringLiteral("soundSettingsMissing"));
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(missing->isHidden());
  for (auto* button : view.findChildren<QAbstractButton*>())
    if (button->text() == QStringLiteral("Open Sound Settings")) button->click();
  EXPECT_FALSE(missing->isHidden());
  EXPECT_EQ(kit.systemSettings->opened, std::vector<std::string>{app::Permissions::kMicrophoneSettingsURL});
  EXPECT_EQ(kit.records("permission.callout.open_microphone_settings.failed").size(), 1U);
}

TEST_F(ShellTest, WithABackendTheSignInStepOffersTheSignInsAndContinuesOnceSignedIn) {
  kit.services.tavrinAppConfig = app::testing::testAppConfig();
  kit.reachability->reachable = false;
  auto state = make();
  SetupDashboardView view(*state, Step::signIn);
  auto* account =
      dynamic_cast<settings::AccountSection*>(view.findChild<QWidget*>(QStringLiteral("AccountSection")));
  ASSERT_NE(account, nullptr) << "the sign-in buttons";
  for (const auto provider : settings::AccountSection::kSignInProviders)
    EXPECT_FALSE(account->signInButton(provider).isHidden());
  // The step's own Continue, beside the account.
  auto* next = static_cast<QAbstractButton*>(
      account->parentWidget()->findChild<QWidget*>(QStringLiteral("continue"), Qt::FindDirectChildrenOnly));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(view.signInText(), QStringLiteral("Signed out"));
  EXPECT_FALSE(next->isEnabled());

  backend::TavrinSessionEnvelope envelope;
  envelope.account = backend::TavrinAccountSnapshot{};
  envelope.account->id = "account-1";
  envelope.account->email = "ada@tavrin.test";
  state->account().applyAccountSessionState(envelope, app::TavrinAccountStatus::signedIn, std::nullopt);
  deliver();
  EXPECT_EQ(view.signInText(), QStringLiteral("Signed in as ada@tavrin.test"));
  EXPECT_TRUE(next->isEnabled());
}

TEST_F(ShellTest, TheScreenStepRecordsItsCheckpointAndItsContinueCompletesOnboarding) {
  auto state = make();
  state->permissions().refreshPermissions();
  SetupDashboardView view(*state, Step::coreAccess);
  view.go(Step::screenAccess);
  EXPECT_EQ(kit.defaults().string("onboarding.checkpoint"), "screenAccess");
  // Our views have no meta-object of their own: find them by name.
  auto* screen = dynamic_cast<setup::CurrentAppAccessSetupView*>(
      view.findChild<QWidget*>(QStringLiteral("CurrentAppAccessSetupView")));
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->statusText().contains(QStringLiteral("X11 session")));
  static_cast<QAbstractButton*>(screen->findChild<QWidget*>(QStringLiteral("done")))->click();
  EXPECT_EQ(view.step(), Step::quickStart);
  EXPECT_TRUE(kit.defaults().boolean("hasCompletedOnboarding", false));
  view.resize(600, 560);
  EXPECT_TRUE(testing::saveRender(rendered(view), QStringLiteral("onboarding-quick-start")));
}

TEST_F(ShellTest, SetupWindowsHaveTheirSizesAndReportTheirClosing) {
  auto state = make();
  struct Case {
    app::SetupWindowKind kind;
    QSize size;
    const char* content;
  };
  const Case cases[] = {{app::SetupWindowKind::onboarding, {600, 560}, "SetupDashboardView"},
                        {app::SetupWindowKind::quickStart, {560, 560}, "QuickStartView"},
                        {app::SetupWindowKind::accessSetup, {560, 500}, "CurrentAppAccessSetupView"}};
  for (const auto& c : cases) {
    int closings = 0;
    auto window = windows->presentSetupWindow(c.kind, [&closings] { ++closings; });
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(windows->hasSetupWindow());
    QWidget* frame = shownSetupFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->size(), c.size);
    EXPECT_NE(frame->findChild<QWidget*>(QString::fromUtf8(c.content)), nullptr);
    EXPECT_FALSE(testing::looksBlank(frame->grab().toImage()));
    window->close();
    EXPECT_EQ(closings, 1);
    EXPECT_FALSE(windows->hasSetupWindow());
  }
}

// The set-up windows store the onboarding's progress in the settings. On a full settings disk a
// step taken there is said in that window, in the dashboard's words and with its Try Again, in
// full above the step; every set-up window says it while the change is owed, and the notice goes
// once the write works.
TEST_F(ShellTest, ASetupWindowSaysAChangeAFullDiskDidNotTakeUntilItIsSaved) {
  const auto root = *kit.environment->cleanupRootURL();
  TAVRIN_MOUNT_SMALL_DISK(disk, root / "setup-notice-disk", 256 * 1024);
  auto settings = std::make_shared<foundation::FileUserDefaults>(
      foundation::FileUserDefaults::suiteFile(disk->folder(), "setup-notice"), kit.main);
  kit.environment = std::make_shared<foundation::AppEnvironment>(
      settings, std::make_shared<foundation::InMemoryCredentialStore>(), kit.environment->directories(),
      kit.environment->sharedDiagnosticLog(), std::nullopt, root);
  kit.services.environment = kit.environment;
  auto state = make();
  state->permissions().refreshPermissions();
  const auto noticeIn = [](QWidget& frame) {
    return dynamic_cast<dashboard::DashboardBannerStrip*>(
        frame.findChild<QWidget*>(QStringLiteral("DashboardBannerStrip")));
  };
  auto window = windows->presentSetupWindow(app::SetupWindowKind::onboarding, [] {});
  deliver();
  QWidget* frame = shownSetupFrame();
  ASSERT_NE(frame, nullptr);
  auto* notice = noticeIn(*frame);
  ASSERT_NE(notice, nullptr) << "the onboarding window has no place for the notice";
  EXPECT_TRUE(notice->banners().empty());
  auto* view =
      dynamic_cast<SetupDashboardView*>(frame->findChild<QWidget*>(QStringLiteral("SetupDashboardView")));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->step(), Step::screenAccess);

  disk->fill();
  static_cast<QAbstractButton*>(view->findChild<QWidget*>(QStringLiteral("skip")))->click();
  deliver();
  EXPECT_EQ(view->step(), Step::quickStart);
  ASSERT_TRUE(state->unsavedChanges().notice.get());
  const std::string said = *state->unsavedChanges().notice.get();
  EXPECT_TRUE(said.starts_with("Your settings could not be saved: the disk is full.")) << said;
  ASSERT_EQ(notice->banners().size(), 1U);
  EXPECT_EQ(notice->banners()[0].text, said);
  EXPECT_EQ(notice->banners()[0].actionTitle, "Try Again");
  // The cards the strip replaced go at the next turn of the loop.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  auto* text = notice->findChild<design::AppText*>();
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isVisible());
  EXPECT_EQ(text->text().toStdString(), said);
  EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "cut short";
  EXPECT_TRUE(testing::saveRender(frame->grab().toImage(), QStringLiteral("onboarding-unsaved-changes")));
  for (const auto kind : {app::SetupWindowKind::quickStart, app::SetupWindowKind::accessSetup}) {
    SCOPED_TRACE(static_cast<int>(kind));
    window->close();
    window = windows->presentSetupWindow(kind, [] {});
    deliver();
    frame = shownSetupFrame();
    ASSERT_NE(frame, nullptr);
    notice = noticeIn(*frame);
    ASSERT_NE(notice, nullptr);
    ASSERT_EQ(notice->banners().size(), 1U);
    EXPECT_EQ(notice->banners()[0].text, said);
  }
  disk->free();
  notice->clickAction(0);
  deliver();
  EXPECT_FALSE(state->unsavedChanges().notice.get());
  EXPECT_TRUE(notice->banners().empty());
  EXPECT_FALSE(notice->findChild<design::AppText*>() && notice->findChild<design::AppText*>()->isVisible());
  const auto written = foundation::parseJson(tavrin::library::testing::readFile(settings->file()));
  EXPECT_EQ(written["hasCompletedOnboarding"], foundation::parseJson(R"({"bool":true})")) << written.dump();
  window->close();
  state.reset();
  kit.main.runUntilIdle();
}

// The last onboarding step asks whether Tavrin starts at login; it stays off unless ticked.
TEST_F(ShellTest, TheQuickStartOfOnboardingAsksAboutStartingAtLogin) {
  for (const bool ticked : {false, true}) {
    SCOPED_TRACE(ticked);
    app::testing::AppStateKit local("shell-login");
    auto state = local.make();
    int finished = 0;
    setup::QuickStartView view(*state, setup::QuickStartView::Presentation::onboarding,
                               [&finished] { ++finished; });
    ASSERT_NE(view.launchAtLoginBox(), nullptr);
    EXPECT_FALSE(view.launchAtLoginBox()->isChecked());
    view.launchAtLoginBox()->setChecked(ticked);
    view.findChild<QAbstractButton*>(QStringLiteral("finish"))->click();
    local.main.runUntilIdle();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(state->launchAtLogin.get(), ticked);
    EXPECT_EQ(local.loginItem->registerCalls, ticked ? 1 : 0);
  }
  auto state = make();
  setup::QuickStartView standalone(*state, setup::QuickStartView::Presentation::standalone, [] {});
  EXPECT_EQ(standalone.launchAtLoginBox(), nullptr);
}

// On a desktop without a tray the quick start says where the dashboard is, not that it is
// opened from a tray icon that is not there.
TEST_F(ShellTest, TheQuickStartWithoutATraySaysWhereTheDashboardIs) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the test platform shows no tray";
  auto state = make();
  for (const auto presentation :
       {setup::QuickStartView::Presentation::standalone, setup::QuickStartView::Presentation::onboarding}) {
    setup::QuickStartView view(*state, presentation, [] {});
    QStringList shown;
    for (const auto* label : view.findChildren<QLabel*>()) shown << label->text();
    const QString text = shown.join(QLatin1Char('\n'));
    EXPECT_FALSE(text.contains(QStringLiteral("icon in the tray"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("the dashboard stays open"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("start Tavrin again"))) << text.toStdString();
  }
}

// Ask runs only with an account service: without one the quick start teaches only what works.
TEST_F(ShellTest, TheQuickStartTeachesTheAskKeyOnlyWithAnAccountService) {
  for (const bool accountService : {false, true}) {
    SCOPED_TRACE(accountService);
    app::testing::AppStateKit local("shell-quick-start");
    if (accountService) local.services.tavrinAppConfig = app::testing::testAppConfig();
    auto state = local.make();
    setup::QuickStartView view(*state, setup::QuickStartView::Presentation::standalone, [] {});
    const QString text = view.shortcutsText();
    EXPECT_TRUE(text.contains(QStringLiteral("Hold "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("hands-free"))) << text.toStdString();
    EXPECT_EQ(text.contains(QStringLiteral("to ask about")), accountService) << text.toStdString();
  }
}

// A layout switched while the quick start shows renames the keys it teaches.
TEST_F(ShellTest, TheQuickStartFollowsALayoutSwitch) {
  auto state = make();
  state->shortcuts().commandShortcutBinding =
      shortcuts::ShortcutBinding::modifierOnly(shortcuts::keyCodes::rightOption);
  kit.main.runUntilIdle();
  setup::QuickStartView view(*state, setup::QuickStartView::Presentation::standalone, [] {});
  const auto teachesAltGr = [&view] { return view.shortcutsText().contains(QStringLiteral("AltGr")); };
  EXPECT_FALSE(teachesAltGr()) << view.shortcutsText().toStdString();
  const shortcuts::ScopedKeyboardLayoutNames german(std::make_shared<shortcuts::FakeKeyboardLayoutNames>(
      std::map<shortcuts::KeyCode, std::string>{}, true));
  shortcuts::announceKeyboardLayoutChange();
  EXPECT_TRUE(teachesAltGr()) << view.shortcutsText().toStdString();
}

TEST_F(ShellTest, TheDashboardHasTheSettingsPageAndOpensOnIt) {
  auto state = make();
  auto* dashboard = windows->dashboard();
  ASSERT_NE(dashboard, nullptr);
  dashboard->show(dashboard::DashboardItem::settings, app::AISettingsFocusTarget::account);
  auto* pane = dynamic_cast<settings::SettingsPane*>(dashboard->page(dashboard::DashboardItem::settings));
  ASSERT_NE(pane, nullptr);
  for (const auto section : {settings::SettingsSection::microphone, settings::SettingsSection::general,
                             settings::SettingsSection::diagnostics})
    EXPECT_NE(pane->section(section), nullptr);
  EXPECT_NE(dashboard->findChild<QWidget*>(QStringLiteral("DashboardBannerStrip")), nullptr);
  deliver();
  const QImage settingsPage = dashboard->grab().toImage();
  EXPECT_FALSE(testing::looksBlank(settingsPage));
  EXPECT_TRUE(testing::saveRender(settingsPage, QStringLiteral("shell-settings")));
  windows->openDashboard();
  EXPECT_EQ(dashboard->currentItem(), dashboard::DashboardItem::recent);
  EXPECT_TRUE(testing::saveRender(dashboard->grab().toImage(), QStringLiteral("shell-dashboard")));
  dashboard->close();
}

// Tavrin started again brings the dashboard back, closed or minimised, a set-up window still
// open staying in front of it, restored when minimised; while onboarding shows, a closed
// dashboard stays closed and a minimised one is restored.
TEST_F(ShellTest, AnotherLaunchBringsBackTheDashboardWithTheOpenSetupWindow) {
  auto state = make();
  auto* dashboard = windows->dashboard();
  ASSERT_NE(dashboard, nullptr);
  for (const bool minimised : {false, true})
    for (const auto kind : {app::SetupWindowKind::quickStart, app::SetupWindowKind::accessSetup,
                            app::SetupWindowKind::onboarding}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << (minimised ? " minimised" : " closed"));
      auto setupWindow = windows->presentSetupWindow(kind, [] {});
      ASSERT_NE(setupWindow, nullptr);
      QWidget* frame = shownSetupFrame();
      ASSERT_NE(frame, nullptr);
      if (minimised) {
        windows->openDashboard();
        frame->showMinimized();
        dashboard->showMinimized();
      } else {
        dashboard->close();
      }
      windows->showForAnotherLaunch();
      EXPECT_EQ(dashboard->isVisible(), minimised || kind != app::SetupWindowKind::onboarding);
      EXPECT_FALSE(dashboard->isMinimized());
      EXPECT_TRUE(setupWindow->isVisible());
      EXPECT_FALSE(frame->isMinimized());
      setupWindow->close();
    }
  dashboard->close();
  windows->showForAnotherLaunch();
  EXPECT_TRUE(dashboard->isVisible());
  dashboard->close();
}

TEST_F(ShellTest, TheTrayMenuFollowsTheStateAndThePause) {
  auto state = make();
  foundation::UpdateManager updates(false);
  int opened = 0;
  int quits = 0;
  MenuBarView menu(*state, updates, {[&opened] { ++opened; }, [] {}, [&quits] { ++quits; }});
  EXPECT_EQ(menu.statusText(), QString::fromUtf8(setup::kAccessibilityMissingText));
  app::CaptureSessionTestKit::setState(state->captureSession(), app::State::ready);
  state->speechModel().modelWarmupStatus = app::ModelWarmupStatus{app::ModelWarmupStatus::Ready{}};
  deliver();
  EXPECT_EQ(menu.statusText(), QStringLiteral("Ready"));
  EXPECT_FALSE(menu.showsPausedIcon());
  state->shortcuts().hotkeyProtectionState = app::HotkeyProtectionState{.reason = "stall"};
  deliver();
  EXPECT_EQ(menu.statusText(), QStringLiteral("Shortcuts paused"));
  EXPECT_TRUE(menu.showsPausedIcon());
  state->shortcuts().hotkeyProtectionState = std::nullopt;
  state->diagnostics().diagnosticsExportInProgress = true;
  deliver();
  EXPECT_EQ(menu.statusText(), QStringLiteral("Exporting diagnostics\u2026")) << "the tray shows the export";
  for (QAction* action : menu.menu().actions()) {
    if (action->text() == QStringLiteral("Export Diagnostics\u2026")) {
      EXPECT_FALSE(action->isEnabled());
    }
  }
  state->diagnostics().diagnosticsExportInProgress = false;
  state->shortcuts().hotkeyProtectionState = app::HotkeyProtectionState{.reason = "stall"};
  deliver();

  QStringList titles;
  for (QAction* action : menu.menu().actions()) {
    if (action->isSeparator()) continue;
    titles << action->text();
    if (action->text() == QStringLiteral("Quit Tavrin")) action->trigger();
    if (action->text() == QStringLiteral("Check for Updates\u2026")) {
      EXPECT_FALSE(action->isEnabled());
    }
  }
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(titles.contains(QStringLiteral("Open Tavrin")));
  EXPECT_TRUE(titles.contains(QStringLiteral("Export Diagnostics\u2026")));
  EXPECT_TRUE(titles.contains(QStringLiteral("Resume Shortcuts")));
  EXPECT_TRUE(testing::saveRender(rendered(menu.menu()), QStringLiteral("tray-menu")));
  menu.menu().hide();
}

// "Ready" only once the speech model is: before that the menu says what the model is doing.
TEST_F(ShellTest, TheTrayMenuTellsTheSpeechModelsStateWhileItIsNotReady) {
  using Status = app::ModelWarmupStatus;
  struct Case {
    Status status;
    const char* expected;
  };
  const Case cases[] = {
      {Status{Status::Downloading{app::ModelWarmupProgress{.fractionCompleted = 0.62}}},
       "Downloading speech model (62%)"},
      {Status{Status::Loading{}}, "Speech model is finishing setup"},
      {Status{Status::Failed{app::ModelWarmupFailureReason::offline, "offline"}}, "You're offline"},
      {Status{Status::Idle{}}, "Preparing speech model"},
      {Status{Status::Ready{}}, "Ready"},
  };
  auto state = make();
  foundation::UpdateManager updates(false);
  MenuBarView menu(*state, updates, {[] {}, [] {}, [] {}});
  app::CaptureSessionTestKit::setState(state->captureSession(), app::State::ready);
  for (const auto& c : cases) {
    state->speechModel().modelWarmupStatus = c.status;
    deliver();
    EXPECT_EQ(menu.statusText().toStdString(), c.expected);
  }
  app::CaptureSessionTestKit::setState(state->captureSession(), app::State::recording);
  deliver();
  EXPECT_EQ(menu.statusText(), QStringLiteral("Recording"));
}

// A restart or an export that fails from the tray opens the settings, where its error shows.
TEST_F(ShellTest, ARecoveryActionThatFailsFromTheTrayOpensTheSettings) {
  kit.services.diagnosticsExport.archiver = "/nonexistent/zip";
  kit.services.diagnosticsExport.outputDirectory = std::filesystem::temp_directory_path();
  auto state = make();
  foundation::UpdateManager updates(false);
  int settingsOpened = 0;
  MenuBarView menu(*state, updates, {[] {}, [&settingsOpened] { ++settingsOpened; }, [] {}});
  const auto trigger = [&](const QString& title) {
    for (QAction* action : menu.menu().actions())
      if (action->text() == title) action->trigger();
    deliver();
  };
  trigger(QStringLiteral("Restart Tavrin"));
  EXPECT_EQ(settingsOpened, 0) << "a restart that works reports nothing";
  kit.application->relaunchFailure = "no relaunch helper";
  trigger(QStringLiteral("Restart Tavrin"));
  EXPECT_EQ(settingsOpened, 1);
  trigger(QStringLiteral("Export Diagnostics\u2026"));
  EXPECT_EQ(settingsOpened, 2);
  ASSERT_TRUE(state->statusLines().errorMessage().get());
  EXPECT_EQ(state->statusLines().errorMessage().get()->rfind("Failed to export", 0), 0U)
      << *state->statusLines().errorMessage().get();
}

TEST_F(ShellTest, TheDesktopEntryIsWrittenOnlyWhenMissingOrDifferent) {
  const auto folder = std::filesystem::temp_directory_path() / ("tavrin-entry-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(ensureDesktopEntry(folder, "/opt/tavrin/bin/tavrin"));
  EXPECT_FALSE(ensureDesktopEntry(folder, "/opt/tavrin/bin/tavrin"));
  EXPECT_TRUE(ensureDesktopEntry(folder, "/usr/bin/tavrin"));
  std::ifstream file(folder / kDesktopEntryName);
  const std::string text((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(text.find("Exec=/usr/bin/tavrin %u\n"), std::string::npos);
  EXPECT_NE(text.find("MimeType=x-scheme-handler/tavrin;\n"), std::string::npos);
  EXPECT_NE(text.find("NoDisplay=true\n"), std::string::npos);
  EXPECT_TRUE(ensureDesktopEntry(folder, "/opt/Tavrin App/bin/tavrin"));
  std::ifstream quoted(folder / kDesktopEntryName);
  const std::string quotedText((std::istreambuf_iterator<char>(quoted)), {});
  EXPECT_NE(quotedText.find("Exec=\"/opt/Tavrin App/bin/tavrin\" %u\n"), std::string::npos)
      << "a path with a space still receives the links";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavrin::ui::shell
