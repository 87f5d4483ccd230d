#include "app/session/CaptureSession.h"

namespace tavrin::app {

CaptureSession::CaptureSession(Services services)
    : main_(services.main),
      recorder_(std::move(services.recorder)),
      levelMeter_(services.levelMeter),
      controlPlane_(services.controlPlane),
      log_(std::move(services.log)),
      neighbours_(services.neighbours),
      audioInput_(services.audioInput),
      pillPresenter_(services.pillPresenter),
      ask_(services.ask),
      permissions_(services.permissions),
      history_(std::move(services.history)),
      backups_(services.backups) {}

// The task holds the app while it runs, so the concerns it reaches through the neighbours and
// the objects it was given stay while it waits; it does not start once the app is gone.
void CaptureSession::spawnCaptureTask(std::function<runtime::Task<>(CaptureSession&)> operation) {
  runtime::spawnWeak(main_, weak_from_this(),
                     [operation = std::move(operation),
                      app = neighbours_.appLifetime()](CaptureSession& self) -> runtime::Task<> {
                       const auto heldApp = app.lock();
                       if (!heldApp) co_return;
                       auto task = operation(self);
                       co_await task;
                     });
}

void CaptureSession::teardown() {
  if (errorAutoClearTimer) errorAutoClearTimer->invalidate();
  if (transcriptionWatchdogTimer) transcriptionWatchdogTimer->invalidate();
}

}  // namespace tavrin::app
