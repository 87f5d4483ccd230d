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

PulseConnection::PulseConnection() = default;

std::shared_ptr<PulseConnection> PulseConnection::connect(const std::string& clientName) {
  std::shared_ptr<PulseConnection> connection(new PulseConnection());
  connection->mainloop_ = pa_threaded_mainloop_new();
  if (!connection->mainloop_) throw PulseError("pa_threaded_mainloop_new", PA_ERR_INTERNAL);
  connection->context_ =
      pa_context_new(pa_threaded_mainloop_get_api(connection->mainloop_), clientName.c_str());
  if (!connection->context_) throw PulseError("pa_context_new", PA_ERR_INTERNAL);
  auto* raw = connection.get();
  pa_context_set_state_callback(
      connection->context_, [](pa_context*, void* self) { static_cast<PulseConnection*>(self)->signal(); },
      raw);
  pa_context_set_subscribe_callback(
      connection->context_,
      [](pa_context*, pa_subscription_event_type_t event, std::uint32_t index, void* self) {
        auto& me = *static_cast<PulseConnection*>(self);
        Handlers::deliver(me.handlers_->snapshot(),
                          static_cast<unsigned>(event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK),
                          static_cast<unsigned>(event & PA_SUBSCRIPTION_EVENT_TYPE_MASK), index);
      },
      raw);
  if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    throw PulseError("pa_context_connect", pa_context_errno(connection->context_));
  if (pa_threaded_mainloop_start(connection->mainloop_) < 0)
    throw PulseError("pa_threaded_mainloop_start", PA_ERR_INTERNAL);
  Lock lock(*connection);
  for (;;) {
    const auto state = pa_context_get_state(connection->context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state))
      throw PulseError("pa_context_connect", pa_context_errno(connection->context_));
    pa_threaded_mainloop_wait(connection->mainloop_);
  }
  return connection;
}

PulseConnection::~PulseConnection() {
  if (mainloop_) pa_threaded_mainloop_stop(mainloop_);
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

void PulseConnection::await(pa_operation* operation, const char* name) {
  if (!operation) throw PulseError(name, pa_context_errno(context_));
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
         PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
    pa_threaded_mainloop_wait(mainloop_);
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
    const auto mask = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
    if (auto* operation = pa_context_subscribe(context_, mask, nullptr, nullptr))
      pa_operation_unref(operation);
  }
  return subscription;
}

}  // namespace tavrin::platform::pulse
