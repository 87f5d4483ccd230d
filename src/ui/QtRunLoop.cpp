#include "ui/QtRunLoop.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <cassert>
#include <stop_token>

#include "runtime/Cancellation.h"

namespace tavrin::ui {
namespace {

// Jobs run per turn of Qt's loop before Qt's own events get their turn again, so a job that
// keeps posting work cannot starve input and painting.
constexpr int kJobsPerTurn = 64;

}  // namespace

// Lives on the GUI thread: receives the drain requests and owns the timer of delayed jobs.
class QtRunLoop::Dispatcher final : public QObject {
 public:
  Dispatcher() {
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
  }
  QTimer timer;
};

QtRunLoop::QtRunLoop(const runtime::Clock& clock)
    : clock_(clock), queue_(clock), dispatcher_(std::make_unique<Dispatcher>()) {
  QObject::connect(&dispatcher_->timer, &QTimer::timeout, dispatcher_.get(), [this] { drain(); });
}

QtRunLoop::~QtRunLoop() = default;

void QtRunLoop::post(runtime::Job job) {
  queue_.post(std::move(job));
  requestDrain();
}

void QtRunLoop::postAt(runtime::MonotonicTime due, runtime::Job job) {
  queue_.postAt(due, std::move(job));
  requestDrain();  // the drain re-arms the timer for the earliest due job
}

bool QtRunLoop::isCurrent() const { return QThread::currentThread() == dispatcher_->thread(); }

void QtRunLoop::requestDrain() {
  if (drainRequested_.exchange(true, std::memory_order_acq_rel)) return;
  // Queued to the dispatcher: runs on the GUI thread, and never once the loop is destroyed.
  QMetaObject::invokeMethod(
      dispatcher_.get(), [this] { drain(); }, Qt::QueuedConnection);
}

void QtRunLoop::drain() {
  drainRequested_.store(false, std::memory_order_release);
  for (int ran = 0; ran < kJobsPerTurn && queue_.hasReadyWork(); ++ran) {
    runtime::Job job = queue_.take(clock_.monotonicNow());
    if (!job) break;
    runtime::detail::runJob(job);
  }
  if (queue_.hasReadyWork()) {
    requestDrain();
    return;
  }
  if (const auto due = queue_.nextDue()) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - clock_.monotonicNow());
    dispatcher_->timer.start(std::max(wait, std::chrono::milliseconds(0)));
  } else {
    dispatcher_->timer.stop();
  }
}

bool QtRunLoop::pumpFor(runtime::Duration duration) {
  assert(isCurrent());
  const std::stop_token token = runtime::currentStopToken();
  if (token.stop_requested()) return false;
  if (withoutQt_) return pumpOwnJobsFor(duration);
  QEventLoop nested;
  QObject quitter;  // queued quits die with it, so none reaches a later nested loop
  const std::stop_callback quitOnCancel(token, [&] {
    QMetaObject::invokeMethod(
        &quitter, [&nested] { nested.quit(); }, Qt::QueuedConnection);
  });
  QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(duration), Qt::PreciseTimer, &quitter,
                     [&nested] { nested.quit(); });
  nested.exec();
  return !token.stop_requested();
}

void QtRunLoop::stopTakingQtEvents() {
  assert(isCurrent());
  withoutQt_ = true;
}

bool QtRunLoop::pumpOwnJobsFor(runtime::Duration duration) {
  const std::stop_token token = runtime::currentStopToken();
  const std::stop_callback wakeOnCancel(token, [this] { queue_.wake(); });
  const auto deadline = clock_.monotonicNow() + duration;
  while (!token.stop_requested() && clock_.monotonicNow() < deadline)
    if (runtime::Job job = queue_.take(deadline)) runtime::detail::runJob(job);
  return !token.stop_requested();
}

}  // namespace tavrin::ui
