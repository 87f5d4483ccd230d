#include "foundation/HttpLineStream.h"

#include "foundation/HttpBodyLimits.h"
#include "foundation/HttpTransferEngine.h"
#include "foundation/LineSplitter.h"
#include "runtime/Completion.h"

#include <chrono>
#include <deque>
#include <mutex>

namespace tavrin::foundation {
namespace {

using Clock = std::chrono::steady_clock;

// A slow consumer holds the transfer back once this much waits, and lets it go on once
// it has read half of it, so memory stays bounded whatever the server sends.
constexpr std::size_t kMaxQueuedLines = 1024;
constexpr std::size_t kMaxQueuedBytes = 8 * 1024 * 1024;

}  // namespace

struct HttpLineStream::State {
  State(std::size_t maxErrorBodyBytes, std::size_t maxLineBytes,
        std::optional<std::chrono::milliseconds> timeout)
      : maxErrorBodyBytes(maxErrorBodyBytes),
        maxLineBytes(maxLineBytes),
        deadline(timeout ? std::optional(Clock::now() + *timeout) : std::nullopt),
        splitter([this](std::string_view line) {
          publish([&] {
            queuedBytes += line.size();
            lines.emplace_back(line);
          });
        }) {}

  // Whether the transfer must wait for the consumer. Network thread.
  bool holdBody() {
    if (!received.isSuccess()) return false;
    std::lock_guard lock(mutex);
    held = lines.size() >= kMaxQueuedLines || queuedBytes >= kMaxQueuedBytes;
    return held;
  }

  // Hands the transfer's resumer over; resumes at once when the consumer already drained.
  void setResumer(HttpTransferEngine::Resumer resumer) {
    std::unique_lock lock(mutex);
    resume = std::move(resumer);
    resumeIfDrained(lock);
  }

  // Resumes a held transfer once half the queue has been read. Called with `lock` held;
  // releases it when it resumes.
  void resumeIfDrained(std::unique_lock<std::mutex>& lock) {
    const bool drained = lines.size() <= kMaxQueuedLines / 2 && queuedBytes <= kMaxQueuedBytes / 2;
    if (!held || !drained || !resume) return;
    held = false;
    const auto resuming = resume;
    lock.unlock();
    resuming();
  }

  // The caller's total time-out ends the stream for the consumer too, whatever is queued.
  void throwIfPastDeadline() const {
    if (deadline && Clock::now() >= *deadline) throw HttpError::timedOut();
  }

  // Applies `change` under the lock and wakes the waiting consumer.
  template <class Change>
  void publish(Change&& change) {
    runtime::Completion<> waking;
    {
      std::lock_guard lock(mutex);
      change();
      waking = std::exchange(wake, runtime::Completion<>{});
    }
    waking.resolve();
  }

  TransferCallbacks callbacks(const std::shared_ptr<State>& self) {
    return TransferCallbacks{[self](const HttpResponseHead& received) -> std::optional<HttpError> {
                               self->received = received;
                               if (received.isSuccess()) self->publish([&] { self->head = received; });
                               return std::nullopt;
                             },
                             [self](std::string_view chunk) -> std::optional<HttpError> {
                               if (!self->received.isSuccess()) {
                                 return keepErrorBody(self->received, self->errorBody, chunk,
                                                      self->maxErrorBodyBytes);
                               }
                               self->splitter.feed(chunk);
                               if (self->splitter.pendingSize() > self->maxLineBytes)
                                 return HttpError::responseTooLarge(self->maxLineBytes);
                               return std::nullopt;
                             },
                             [self](std::optional<HttpError> error) {
                               if (!error && !self->received.isSuccess())
                                 error = HttpError::httpStatus(self->received, self->errorBody);
                               if (!error) self->splitter.finish();
                               self->publish([&] {
                                 self->ended = true;
                                 self->failure = std::move(error);
                               });
                             },
                             [self] { return self->holdBody(); }};
  }

  const std::size_t maxErrorBodyBytes;
  const std::size_t maxLineBytes;
  const std::optional<Clock::time_point> deadline;
  // Network thread only.
  HttpResponseHead received;
  std::string errorBody;
  LineSplitter splitter;

  std::mutex mutex;
  std::optional<HttpResponseHead> head;  // guarded by mutex
  std::deque<std::string> lines;         // guarded by mutex
  std::size_t queuedBytes = 0;           // guarded by mutex; the bytes in `lines`
  bool held = false;                     // guarded by mutex; the transfer waits for the consumer
  HttpTransferEngine::Resumer resume;    // guarded by mutex
  bool ended = false;                    // guarded by mutex
  std::optional<HttpError> failure;      // guarded by mutex
  runtime::Completion<> wake;            // guarded by mutex; resolved at every change
};

HttpLineStream::HttpLineStream(HttpTransferEngine& engine, HttpRequest request, std::size_t maxErrorBodyBytes,
                               std::size_t maxLineBytes)
    : state_(std::make_shared<State>(maxErrorBodyBytes, maxLineBytes, request.timeout)) {
  state_->setResumer(engine.start(std::move(request), state_->callbacks(state_), stop_.get_token()));
}

HttpLineStream::~HttpLineStream() { cancel(); }

HttpLineStream::HttpLineStream(HttpLineStream&&) noexcept = default;

HttpLineStream& HttpLineStream::operator=(HttpLineStream&& other) noexcept {
  if (this != &other) {
    cancel();
    state_ = std::move(other.state_);
    stop_ = std::move(other.stop_);
  }
  return *this;
}

void HttpLineStream::cancel() {
  if (stop_.stop_possible()) stop_.request_stop();
}

runtime::Task<HttpResponseHead> HttpLineStream::head() {
  // A cancelled consumer aborts the transfer and then sees its cancelled error, even when
  // what it asked for has arrived already.
  const auto stop = runtime::currentStopToken();
  const std::stop_callback abortOnCancel(stop, [this] { cancel(); });
  for (;;) {
    runtime::Completion<> change;
    {
      if (stop.stop_requested()) throw HttpError::cancelled();
      std::lock_guard lock(state_->mutex);
      state_->throwIfPastDeadline();
      if (state_->head) co_return *state_->head;
      if (state_->ended)
        throw state_->failure.value_or(HttpError::transport(TransportFailure::other, "no response"));
      change = state_->wake;
    }
    auto waiting = change.untilDone();
    co_await waiting;
  }
}

runtime::Task<std::optional<std::string>> HttpLineStream::nextLine() {
  const auto stop = runtime::currentStopToken();
  const std::stop_callback abortOnCancel(stop, [this] { cancel(); });
  for (;;) {
    runtime::Completion<> change;
    {
      if (stop.stop_requested()) throw HttpError::cancelled();
      std::unique_lock lock(state_->mutex);
      state_->throwIfPastDeadline();
      if (!state_->lines.empty()) {
        std::string line = std::move(state_->lines.front());
        state_->lines.pop_front();
        state_->queuedBytes -= line.size();
        state_->resumeIfDrained(lock);
        co_return line;
      }
      if (state_->ended) {
        if (state_->failure) throw *state_->failure;
        co_return std::nullopt;
      }
      change = state_->wake;
    }
    auto waiting = change.untilDone();
    co_await waiting;
  }
}

}  // namespace tavrin::foundation
