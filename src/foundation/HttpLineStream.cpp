#include "foundation/HttpLineStream.h"

#include "foundation/HttpBodyLimits.h"
#include "foundation/HttpTransferEngine.h"
#include "foundation/LineSplitter.h"
#include "runtime/Completion.h"

#include <deque>
#include <mutex>

namespace tavrin::foundation {

struct HttpLineStream::State {
  State(std::size_t maxErrorBodyBytes, std::size_t maxLineBytes)
      : maxErrorBodyBytes(maxErrorBodyBytes),
        maxLineBytes(maxLineBytes),
        splitter([this](std::string_view line) { publish([&] { lines.emplace_back(line); }); }) {}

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
                             }};
  }

  const std::size_t maxErrorBodyBytes;
  const std::size_t maxLineBytes;
  // Network thread only.
  HttpResponseHead received;
  std::string errorBody;
  LineSplitter splitter;

  std::mutex mutex;
  std::optional<HttpResponseHead> head;  // guarded by mutex
  std::deque<std::string> lines;         // guarded by mutex
  bool ended = false;                    // guarded by mutex
  std::optional<HttpError> failure;      // guarded by mutex
  runtime::Completion<> wake;            // guarded by mutex; resolved at every change
};

HttpLineStream::HttpLineStream(HttpTransferEngine& engine, HttpRequest request, std::size_t maxErrorBodyBytes,
                               std::size_t maxLineBytes)
    : state_(std::make_shared<State>(maxErrorBodyBytes, maxLineBytes)) {
  engine.start(std::move(request), state_->callbacks(state_), stop_.get_token());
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
  // A cancelled consumer aborts the transfer and then sees its cancelled error.
  const std::stop_callback abortOnCancel(runtime::currentStopToken(), [this] { cancel(); });
  for (;;) {
    runtime::Completion<> change;
    {
      std::lock_guard lock(state_->mutex);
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
  const std::stop_callback abortOnCancel(runtime::currentStopToken(), [this] { cancel(); });
  for (;;) {
    runtime::Completion<> change;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->lines.empty()) {
        std::string line = std::move(state_->lines.front());
        state_->lines.pop_front();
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
