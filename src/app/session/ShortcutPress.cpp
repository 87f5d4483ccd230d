#include "app/session/ShortcutPress.h"

namespace tavrin::app {

ShortcutPress::ShortcutPress(Services services)
    : main_(services.main),
      log_(std::move(services.log)),
      session_(services.session),
      neighbours_(services.neighbours),
      audioInput_(services.audioInput),
      pillPresenter_(services.pillPresenter),
      ask_(services.ask),
      account_(services.account),
      reachability_(std::move(services.reachability)),
      paster_(std::move(services.paster)),
      keyPressDesktop_(std::move(services.keyPressDesktop)) {}

void ShortcutPress::cancelCapturePreflightTasks() {
  if (pendingTavrinCapturePreflightTask) pendingTavrinCapturePreflightTask->cancel();
  if (pendingTavrinCapturePreflightFeedbackTask) pendingTavrinCapturePreflightFeedbackTask->cancel();
}

}  // namespace tavrin::app
