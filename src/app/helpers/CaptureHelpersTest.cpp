#include <gtest/gtest.h>

#include "app/AppStateTestKit.h"
#include "app/account/Account.h"
#include "app/ask/Ask.h"
#include "app/diagnostics/Diagnostics.h"
#include "app/events/RuntimeEvents.h"
#include "app/helpers/RecordText.h"
#include "app/library/LibrarySync.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "runtime/NotificationCenter.h"

namespace tavrin::app {
namespace {

using shortcuts::ShortcutBinding;
using testing::AppStateKit;
namespace keys = shortcuts::keyCodes;

TEST(CaptureHelpersTest, VisibleWindowsDescription) {
  AppStateKit kit;
  auto state = kit.make();
  EXPECT_EQ(state->diagnostics().visibleWindowsDescription(), "none");
  const std::string longName(130, 'C');
  kit.application->windowList = {
      {"NSPanel", std::nullopt, std::string("NSView"), true},
      {"Hidden", std::string("Controller"), std::nullopt, false},
      {"NSWindow", std::nullopt, std::nullopt, true},
      {"DashboardWindow", longName, std::string("NSView"), true},
  };
  EXPECT_EQ(state->diagnostics().visibleWindowsDescription(),
            "NSPanel<NSView>,NSWindow<empty>,DashboardWindow<" + std::string(100, 'C') + ">");
}

TEST(CaptureHelpersTest, LinkedHandsFreeBinding) {
  struct Case {
    std::string_view name;
    ShortcutBinding dictation;
    ShortcutBinding promotion;
    std::optional<ShortcutBinding> expected;
  };
  const Case cases[] = {
      {"right option with right command", ShortcutBinding::modifierOnly(keys::rightOption),
       ShortcutBinding::modifierOnly(keys::rightCommand),
       ShortcutBinding::combo(keys::rightCommand, 0x80000,
                              std::vector<shortcuts::KeyCode>{keys::rightOption})},
      {"function", ShortcutBinding::modifierOnly(keys::function),
       ShortcutBinding::modifierOnly(keys::rightCommand),
       ShortcutBinding::combo(keys::rightCommand, 0x800000, std::vector<shortcuts::KeyCode>{keys::function})},
      {"caps lock", ShortcutBinding::modifierOnly(keys::capsLock),
       ShortcutBinding::modifierOnly(keys::rightCommand), std::nullopt},
      {"same key", ShortcutBinding::modifierOnly(keys::leftShift),
       ShortcutBinding::modifierOnly(keys::leftShift), std::nullopt},
      {"combo dictation", ShortcutBinding::combo(49, 0x100000),
       ShortcutBinding::modifierOnly(keys::rightCommand), std::nullopt},
      {"combo promotion", ShortcutBinding::modifierOnly(keys::rightOption),
       ShortcutBinding::combo(49, 0x100000), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppStateKit kit;
    auto state = kit.make();
    state->shortcuts().shortcutBinding = c.dictation;
    state->shortcuts().promotionBinding = c.promotion;
    EXPECT_EQ(state->shortcuts().deriveLinkedHandsFreeBinding(c.dictation.kind), c.expected);
    EXPECT_EQ(state->shortcuts().effectiveHandsFreeBinding(), c.expected);
    EXPECT_EQ(state->shortcuts().linkedHandsFreeDisplayText() == "Unavailable", !c.expected.has_value());
  }
}

TEST(CaptureHelpersTest, JoiningPreviewTexts) {
  struct Case {
    std::string_view leading, following, joined;
  };
  const Case cases[] = {{"  Hello ", "", "Hello"},
                        {"", "  world", "world"},
                        {" ", "\n", ""},
                        {"Hello\n", "world", "Hello world"},
                        {"Hi,", "there", "Hi, there"}};
  for (const auto& c : cases) EXPECT_EQ(joinLivePreviewTexts(c.leading, c.following), c.joined);
}

TEST(CaptureHelpersTest, ClassifyingAFailedCaptureStart) {
  using Reason = audio::AudioFailureReason;
  using Kind = audio::AudioFailureReason::Kind;
  using RecorderError = audio::RecorderError;
  struct Case {
    std::string_view name;
    std::exception_ptr error;
    Reason reason;
  };
  const Case cases[] = {
      {"route device gone",
       std::make_exception_ptr(CaptureRouteResolutionError::intendedDeviceUnavailable("USB")),
       Reason::intendedDeviceUnavailable("USB")},
      {"route device unnamed",
       std::make_exception_ptr(CaptureRouteResolutionError::intendedDeviceUnavailable(std::nullopt)),
       Reason::intendedDeviceUnavailable(std::nullopt)},
      {"route no input",
       std::make_exception_ptr(CaptureRouteResolutionError::noInputDevice()),
       {Kind::noInputDevice, std::nullopt}},
      {"binding",
       std::make_exception_ptr(RecorderError::inputDeviceBindingFailed(std::nullopt)),
       {Kind::engineStartedNoBuffers, std::nullopt}},
      {"unit init",
       std::make_exception_ptr(RecorderError::osStatus("start", -10875)),
       {Kind::engineStartFailedUnstableRoute, std::nullopt}},
      {"other status",
       std::make_exception_ptr(RecorderError::osStatus("start", -10868)),
       {Kind::engineStartedNoBuffers, std::nullopt}},
      {"format",
       std::make_exception_ptr(RecorderError(RecorderError::Kind::formatCreationFailed)),
       {Kind::engineStartedNoBuffers, std::nullopt}},
      {"converter",
       std::make_exception_ptr(RecorderError(RecorderError::Kind::converterCreationFailed)),
       {Kind::engineStartedNoBuffers, std::nullopt}},
      {"no device",
       std::make_exception_ptr(RecorderError(RecorderError::Kind::noInputDevice)),
       {Kind::noInputDevice, std::nullopt}},
      {"timed out",
       std::make_exception_ptr(RecorderError(RecorderError::Kind::engineStartTimedOut)),
       {Kind::engineStartFailedUnstableRoute, std::nullopt}},
      {"stale format",
       std::make_exception_ptr(RecorderError(RecorderError::Kind::staleHardwareFormat)),
       {Kind::engineStartFailedUnstableRoute, std::nullopt}},
      {"other naming the status",
       std::make_exception_ptr(std::runtime_error("failed (-10875)")),
       {Kind::engineStartFailedUnstableRoute, std::nullopt}},
      {"other",
       std::make_exception_ptr(std::runtime_error("failed")),
       {Kind::engineStartedNoBuffers, std::nullopt}},
      {"not an exception", std::make_exception_ptr(42), {Kind::engineStartedNoBuffers, std::nullopt}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CaptureSession::classifyCaptureStartError(c.error), c.reason) << c.name;
}

TEST(CaptureHelpersTest, AFailedCaptureStartShowsItsCardUnlessThePermissionsCardOwnsThePill) {
  AppStateKit kit;
  auto state = kit.make();
  const audio::AudioFailureReason reason{audio::AudioFailureReason::Kind::noInputDevice, std::nullopt};
  state->pillPresenter().setPillFeedback(
      TransientPillState(TransientPillState::Value(PermissionWarning::microphone)), 1.0, true);
  state->captureSession().presentCaptureStartFailure(reason);
  EXPECT_FALSE(state->pillPresenter().pillErrorState().get());
  const auto dropped = kit.records("pill.error.suppressed_missing_permissions");
  ASSERT_EQ(dropped.size(), 1U);
  EXPECT_EQ(dropped[0].metadata.at("kind"), "audio_no_input_device");

  state->pillPresenter().setPillFeedback(TransientPillState::Simple::tooShort, 1.0);
  state->captureSession().presentCaptureStartFailure(reason);
  EXPECT_EQ(state->audioControlPlane().startupPhase(), audio::CaptureStartupPhase::failed);
  EXPECT_EQ(state->audioControlPlane().lastFailureReason(), reason);
  EXPECT_EQ(state->statusLines().errorMessage().get(),
            "No microphone detected. Connect a microphone and try again.");
  EXPECT_EQ(state->pillPresenter().pillErrorState().get(), pillErrorForCaptureStartFailure(reason));
  EXPECT_FALSE(state->pillPresenter().transientFeedback().get());
}

TEST(ObserversTest, LibraryAndActivationObserversAreInstalledOnce) {
  AppStateKit kit;
  auto state = kit.make();
  state->librarySync().installLibraryChangeObservers();
  state->runtimeEvents().installAppActivationObservers();
  state->account().tavrinSync = backend::TavrinSyncSummary{true, std::nullopt};
  runtime::NotificationCenter::defaultCenter().post(std::string(library::CustomVocabulary::didChange));
  kit.main.runUntilIdle();
  // One observer: the unchanged list schedules nothing, and the handler ran without effect.
  EXPECT_FALSE(state->librarySync().tavrinSyncDebounceTask());
  EXPECT_EQ(kit.reachability->starts, 1);
}

TEST(ObserversTest, HotkeyContextFlags) {
  AppStateKit kit;
  auto state = kit.make();
  auto pill = std::make_shared<FakePillWindow>();
  state->pillPresenter().setPillWindow(pill);
  state->pillPresenter().presentPillError(pill_errors::transcriptionFailed());
  EXPECT_FALSE(state->shortcuts().hotkeyManager().primaryActionHotkeysActive());
  kit.application->active = true;
  pill->keyWindow = true;
  runtime::NotificationCenter::defaultCenter().post(ApplicationActivity::kDidBecomeActive);
  kit.main.runUntilIdle();
  EXPECT_TRUE(state->shortcuts().hotkeyManager().primaryActionHotkeysActive());
  EXPECT_FALSE(state->shortcuts().hotkeyManager().reviewHotkeysActive());

  CaptureSessionTestKit::setState(state->captureSession(), app::State::recording);
  CaptureSessionTestKit::setRecordingMode(state->captureSession(), app::RecordingMode::ptt);
  state->shortcuts().syncToggleRecordingFlag();
  EXPECT_FALSE(state->shortcuts().hotkeyManager().toggleRecordingActive());
  CaptureSessionTestKit::setRecordingMode(state->captureSession(), app::RecordingMode::toggle);
  state->shortcuts().syncToggleRecordingFlag();
  EXPECT_TRUE(state->shortcuts().hotkeyManager().toggleRecordingActive());
  EXPECT_EQ(twoDecimalText(0.5F), "0.50");
  EXPECT_EQ(twoDecimalText(std::nullopt), std::nullopt);
}

TEST(CaptureHelpersTest, AskFollowUpRequestsComeOnlyFromATurnInProgress) {
  AppStateKit kit;
  auto state = kit.make();
  ask::AskRequestSettings settings;
  settings.turnId = "TURN-2";
  EXPECT_EQ(state->ask().buildAskDraftRequestIfPresent("shorter", {}, settings), std::nullopt);

  app::AskDraftSession session;
  session.initialRequest.contractVersion = "compose-draft-v1";
  session.initialRequest.turnId = "TURN-1";
  session.initialRequest.utterance = "reply politely";
  state->ask().setDraftSession(session);
  const std::vector<backend::TavrinAskDraftVersion> drafts{
      {std::nullopt, std::string("reply politely"), "Thanks!"}};
  const auto request = state->ask().buildAskDraftRequestIfPresent("shorter", drafts, settings);
  EXPECT_EQ(request, ask::makeAskDraftPayload("shorter", session.initialRequest, drafts, settings));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->utterance, "shorter");
  EXPECT_EQ(request->turnId, "TURN-2");
}

}  // namespace
}  // namespace tavrin::app
