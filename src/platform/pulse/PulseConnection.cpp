#include "platform/pulse/PulseConnection.h"

#include <pulse/pulseaudio.h>

namespace tavrin::platform::pulse {

PulseError::PulseError(std::string operationName, int errorCode)
    : std::runtime_error(operationName + ": " + pulseError(errorCode)),
      operation(std::move(operationName)),
      code(errorCode) {}

std::string pulseError(int code) {
  const char* text = pa_strerror(code);
  return text ? text : "unknown error " + std::to_string(code);
}

PulseConnection::PulseConnection(std::string clientName, std::string server)
    : clientName_(std::move(clientName)), server_(std::move(server)) {}

std::shared_ptr<PulseConnection> PulseConnection::withRunningMainloop(const std::string& clientName,
                                                                      const std::string& server) {
  std::shared_ptr<PulseConnection> connection(new PulseConnection(clientName, server));
  connection->mainloop_ = pa_threaded_mainloop_new();
  if (!connection->mainloop_) throw PulseError("pa_threaded_mainloop_new", PA_ERR_INTERNAL);
  if (pa_threaded_mainloop_start(connection->mainloop_) < 0)
    throw PulseError("pa_threaded_mainloop_start", PA_ERR_INTERNAL);
  return connection;
}

std::shared_ptr<PulseConnection> PulseConnection::start(const std::string& clientName,
                                                        const std::string& server) {
  auto connection = withRunningMainloop(clientName, server);
  Lock lock(*connection);
  connection->established_ = true;
  if (!connection->startContext()) connection->scheduleReconnect();
  return connection;
}

std::shared_ptr<PulseConnection> PulseConnection::connect(const std::string& clientName,
                                                          const std::string& server) {
  auto connection = withRunningMainloop(clientName, server);
  Lock lock(*connection);
  if (!connection->startContext())
    throw PulseError("pa_context_connect", connection->context_ ? connection->lastError() : PA_ERR_INTERNAL);
  for (;;) {
    const auto state = pa_context_get_state(connection->context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) throw PulseError("pa_context_connect", connection->lastError());
    pa_threaded_mainloop_wait(connection->mainloop_);
  }
  connection->established_ = true;
  return connection;
}

bool PulseConnection::startContext() {
  context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), clientName_.c_str());
  if (!context_) return false;
  pa_context_set_state_callback(
      context_,
      [](pa_context* context, void* self) { static_cast<PulseConnection*>(self)->stateChanged(context); },
      this);
  pa_context_set_subscribe_callback(
      context_,
      [](pa_context*, pa_subscription_event_type_t event, std::uint32_t index, void* self) {
        auto& me = *static_cast<PulseConnection*>(self);
        Handlers::deliver(me.handlers_->snapshot(),
                          static_cast<unsigned>(event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK),
                          static_cast<unsigned>(event & PA_SUBSCRIPTION_EVENT_TYPE_MASK), index);
      },
      this);
  return pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                            nullptr) >= 0;
}

void PulseConnection::stateChanged(pa_context* context) {
  signal();
  if (context != context_ || closing_ || !established_) return;
  const auto state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY) {
    if (subscribed_) {
      if (auto* operation = subscribe()) pa_operation_unref(operation);
    }
    Handlers::deliver(handlers_->snapshot(), static_cast<unsigned>(PA_SUBSCRIPTION_EVENT_SERVER),
                      static_cast<unsigned>(PA_SUBSCRIPTION_EVENT_CHANGE), PA_INVALID_INDEX);
  } else if (!PA_CONTEXT_IS_GOOD(state)) {
    scheduleReconnect();
  }
}

void PulseConnection::scheduleReconnect() {
  if (reconnect_) return;
  auto* api = pa_threaded_mainloop_get_api(mainloop_);
  timeval due{};
  pa_gettimeofday(&due);
  pa_timeval_add(&due, kReconnectDelayMicroseconds);
  reconnect_ = api->time_new(
      api, &due,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        static_cast<PulseConnection*>(self)->reconnect();
      },
      this);
}

// On the event thread, outside any callback of the old context.
void PulseConnection::reconnect() {
  pa_threaded_mainloop_get_api(mainloop_)->time_free(reconnect_);
  reconnect_ = nullptr;
  if (closing_) return;
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (!startContext()) scheduleReconnect();
}

pa_operation* PulseConnection::subscribe() {
  const auto mask = static_cast<pa_subscription_mask_t>(
      PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
  return pa_context_subscribe(
      context_, mask, [](pa_context*, int, void* self) { static_cast<PulseConnection*>(self)->signal(); },
      this);
}

PulseConnection::~PulseConnection() {
  if (mainloop_) {
    {
      Lock lock(*this);
      closing_ = true;
      if (reconnect_) pa_threaded_mainloop_get_api(mainloop_)->time_free(reconnect_);
    }
    pa_threaded_mainloop_stop(mainloop_);
  }
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (mainloop_) pa_threaded_mainloop_free(mainloop_);
}

PulseConnection::Lock::Lock(PulseConnection& connection) : connection_(connection) {
  pa_threaded_mainloop_lock(connection_.mainloop_);
}

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(connection_.mainloop_); }

bool PulseConnection::isConnected() {
  Lock lock(*this);
  return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

int PulseConnection::lastError() const { return pa_context_errno(context_); }

void PulseConnection::signal() { pa_threaded_mainloop_signal(mainloop_, 0); }

void PulseConnection::await(pa_operation* operation, const char* name,
                            std::optional<std::chrono::milliseconds> limit) {
  if (!operation) throw PulseError(name, pa_context_errno(context_));
  struct Expiry {
    pa_threaded_mainloop* mainloop;
    bool expired = false;
  } expiry{mainloop_};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
  pa_time_event* timer = nullptr;
  if (limit) {
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(limit->count()) * PA_USEC_PER_MSEC);
    timer = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
          auto& e = *static_cast<Expiry*>(data);
          e.expired = true;
          pa_threaded_mainloop_signal(e.mainloop, 0);
        },
        &expiry);
  }
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
         PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && !expiry.expired) {
    pa_threaded_mainloop_wait(mainloop_);
  }
  if (timer) api->time_free(timer);
  if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && expiry.expired) {
    // Cancelled, its callbacks never run: the caller's stack they point to may go.
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
    throw PulseError(name, PA_ERR_TIMEOUT);
  }
  const bool finished = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  if (!finished) throw PulseError(name, pa_context_errno(context_));
}

void PulseConnection::waitUntil(const std::function<bool()>& done) {
  while (!done() && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) pa_threaded_mainloop_wait(mainloop_);
}

runtime::Subscription PulseConnection::observeEvents(EventHandler handler) {
  auto subscription = handlers_->add(std::move(handler));
  Lock lock(*this);
  if (!subscribed_) {
    subscribed_ = true;
    // Waits for the server to take the subscription, so no event after this call is missed.
    try {
      await(subscribe(), "pa_context_subscribe");
    } catch (const PulseError&) {
    }
  }
  return subscription;
}

}  // namespace tavrin::platform::pulse
