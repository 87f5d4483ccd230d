// Two small mechanisms of the shortcut handling: a held recording promoted to hands-free,
// and the account preflight that holds an Ask press until the session is fresh enough for
// the backend, with a connecting notice when that takes more than a moment.
#include "app/account/Account.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/ShortcutPress.h"
#include "foundation/JsonEnum.h"
#include "runtime/Cancellation.h"
#include "runtime/Sleep.h"

namespace tavrin::app {

namespace {

constexpr runtime::Duration kConnectingNoticeDelay = std::chrono::milliseconds(250);
constexpr auto kForceRefreshWithin = std::chrono::seconds(300);

std::string_view gateFailureName(RecordingGateFailure failure) {
  switch (failure) {
    case RecordingGateFailure::signInRequired:
      return "signInRequired";
    case RecordingGateFailure::offline:
      return "offline";
    case RecordingGateFailure::sessionExpired:
      return "sessionExpired";
    case RecordingGateFailure::cloudFormattingUnavailable:
      return "cloudFormattingUnavailable";
  }
  return "signInRequired";
}

}  // namespace

void ShortcutPress::promotePushToTalkToToggle(std::string_view message) {
  session_.setRecordingMode(RecordingMode::toggle);
  pillPresenter_.updatePillWindowVisibility();
  log_.info("recording.promoted_to_toggle", message, "app");
}

void ShortcutPress::runCloudPreflight(shortcuts::HotkeyAction action, bool promote, bool tapped) {
  cancelPendingCapturePreflight(std::nullopt);
  pillPresenter_.placePillWindow(true);
  const auto id = foundation::Uuid::random(foundation::SystemRandomSource::shared());
  pendingTavrinCapturePreflightID = id;
  pendingTavrinCapturePreflightAction = action;
  std::weak_ptr<ShortcutPress> weak = weak_from_this();
  pendingTavrinCapturePreflightFeedbackTask =
      runtime::spawnWeak(main_, weak, [id](ShortcutPress& self) -> runtime::Task<> {
        auto pause = runtime::sleep(kConnectingNoticeDelay);
        co_await pause;
        if (self.pendingTavrinCapturePreflightID != id) co_return;
        self.pillPresenter_.publishPillErrorState(std::nullopt);
        self.pillPresenter_.setPillFeedback(TransientPillState::Simple::tavrinConnecting, 0, true);
      });
  const std::string actionName(foundation::wireValue(action));
  log_.info("recording.cloud_preflight.started",
            "Checking Tavrin account session before cloud-dependent capture", "app",
            {{"action", actionName}});
  pendingTavrinCapturePreflightTask = runtime::spawnWeak(
      main_, weak, [id, action, promote, tapped, actionName](ShortcutPress& self) -> runtime::Task<> {
        const auto& session = self.account_.tavrinBackendSession.get();
        const bool force = session && session->expiresAt - self.main_.clock().now() <= kForceRefreshWithin;
        auto refresh = self.account_.refreshAccountSession("capture_preflight_" + actionName, force);
        co_await refresh;
        if (self.pendingTavrinCapturePreflightID != id) co_return;
        self.cancelPendingCapturePreflight(id);
        const auto failure = self.neighbours_.recordingGateFailure(action);
        if (!failure && self.account_.hasFreshCloudSession()) {
          self.handleHotkeyAction(action, promote, true, tapped);
        } else if (!failure) {
          self.pillPresenter_.presentPillError(
              makePillError(PillErrorState::Kind::tavrinSessionExpired, "Reconnect your account",
                            "Tavrin needs a fresh account session before it can use Tavrin Cloud.",
                            PillErrorAction::openAccountSettings));
          self.log_.warning("recording.cloud_preflight.stale",
                            "Cloud-dependent capture blocked because the session is not freshly usable",
                            "app", {{"action", actionName}});
        } else {
          self.pillPresenter_.presentPillError(pillErrorForRecordingGateFailure(*failure));
          self.log_.warning("recording.cloud_preflight.blocked",
                            "Cloud-dependent capture blocked after account preflight", "app",
                            {{"action", actionName}, {"failure", std::string(gateFailureName(*failure))}});
        }
      });
}

void ShortcutPress::cancelPendingCapturePreflight(std::optional<foundation::Uuid> id) {
  if (id && pendingTavrinCapturePreflightID != id) return;
  if (pendingTavrinCapturePreflightTask) pendingTavrinCapturePreflightTask->cancel();
  if (pendingTavrinCapturePreflightFeedbackTask) pendingTavrinCapturePreflightFeedbackTask->cancel();
  pendingTavrinCapturePreflightTask.reset();
  pendingTavrinCapturePreflightFeedbackTask.reset();
  pendingTavrinCapturePreflightID.reset();
  pendingTavrinCapturePreflightAction.reset();
  if (pillPresenter_.transientFeedback().get() ==
      TransientPillState(TransientPillState::Simple::tavrinConnecting)) {
    pillPresenter_.publishTransientFeedback(std::nullopt);
    pillPresenter_.updatePillWindowVisibility();
  }
}

}  // namespace tavrin::app
