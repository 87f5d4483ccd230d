#pragma once
// One client connection to the PulseAudio server (PipeWire serves the same protocol), with its
// own event thread. Callbacks of the client library run on that thread with the connection's
// lock held; every other use of the context takes the lock (Lock) first. The server is chosen
// by the environment (PULSE_SERVER), as for every other client. When an established connection
// is lost (the server restarted), it connects again every second until the server is back and
// then tells the event observers that the server changed. Any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/ObserverList.h"
#include "runtime/Subscription.h"

struct pa_context;
struct pa_operation;
struct pa_time_event;
struct pa_threaded_mainloop;

namespace tavrin::platform::pulse {

// A failed client-library call: the operation and the library's error code.
struct PulseError : std::runtime_error {
  PulseError(std::string operation, int code);
  std::string operation;
  int code;
};

// The library's text for an error code.
std::string pulseError(int code);

class PulseConnection {
 public:
  // Server events: facility and event type bits of the subscription API, and the object index.
  using EventHandler = std::function<void(unsigned facility, unsigned type, std::uint32_t index)>;

  static constexpr int kReconnectDelayMicroseconds = 1'000'000;

  // Connects and waits until the server accepts us. Throws PulseError. `server`: a server
  // address instead of the environment's choice.
  static std::shared_ptr<PulseConnection> connect(const std::string& clientName,
                                                  const std::string& server = {});
  // Starts connecting and returns at once. Without a server it keeps trying every second,
  // and tells the event observers when the server accepts us, as after a restart; so a
  // sound server started after the app is found without a new connection. Throws
  // PulseError only when the client library cannot run at all.
  static std::shared_ptr<PulseConnection> start(const std::string& clientName,
                                                const std::string& server = {});
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  class Lock {
   public:
    explicit Lock(PulseConnection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    PulseConnection& connection_;
  };

  // The current context: replaced after a reconnection, so read it under the lock each time.
  pa_context* context() const { return context_; }
  pa_threaded_mainloop* mainloop() const { return mainloop_; }
  // Whether the server still accepts this connection. Any thread; takes the lock.
  bool isConnected();
  // The library's last error on this connection. Under the lock.
  int lastError() const;

  // Waits, under the lock, until `operation` is done, then releases it. Callbacks of the
  // operation must call signal(). Throws PulseError when `operation` is null, and with
  // PA_ERR_TIMEOUT (the operation cancelled) when a `limit` is given and passes first.
  void await(pa_operation* operation, const char* name,
             std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Wakes await() and waitUntil(). Event thread.
  void signal();
  // Waits, under the lock, until `done()` holds or the connection fails.
  void waitUntil(const std::function<bool()>& done);

  // Server events for every facility: sources, sinks and the server (default changes, and a
  // new connection after the server came back). Handlers run on the event thread with the lock
  // held: they must not wait for it.
  runtime::Subscription observeEvents(EventHandler handler);

 private:
  PulseConnection(std::string clientName, std::string server);
  static std::shared_ptr<PulseConnection> withRunningMainloop(const std::string& clientName,
                                                              const std::string& server);
  using Handlers = runtime::detail::ObserverList<EventHandler>;

  // Under the lock: a new context, connecting. False when the connection could not begin.
  bool startContext();
  // Under the lock: asks for every event; the operation signals when done.
  pa_operation* subscribe();
  void stateChanged(pa_context* context);
  void scheduleReconnect();
  void reconnect();

  const std::string clientName_;
  const std::string server_;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;  // guarded by the connection's lock
  std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
  bool subscribed_ = false;  // guarded by the connection's lock
  // Guarded by the connection's lock: reconnect when lost and tell the observers when ready
  // (ready once, or started to wait for the server).
  bool established_ = false;
  bool closing_ = false;                // guarded by the connection's lock
  pa_time_event* reconnect_ = nullptr;  // guarded by the connection's lock
};

}  // namespace tavrin::platform::pulse
