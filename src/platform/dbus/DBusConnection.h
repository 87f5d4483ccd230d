#pragma once
// Our one D-Bus client: a connection to the system or the session bus served by a thread
// of its own. Calls from other threads wait at most their time-out; signal handlers run
// on the connection's thread and accept a signal only from the current owner of the
// well-known name they expect, so another program on the bus cannot speak for it.
// Honours DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS. A bus that goes away
// (its daemon ended with the desktop session) fails the calls made after it with a DBusError
// and refuses new subscriptions; watchClose tells of it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace tavrin::platform::dbus {

enum class BusKind { system, session };

// A failed connection or call: the D-Bus error name (e.g.
// "org.freedesktop.DBus.Error.ServiceUnknown") and its message.
class DBusError : public std::runtime_error {
 public:
  DBusError(std::string name, const std::string& message);
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Where a signal comes from and what it is.
struct SignalMatch {
  std::string owner;  // the well-known name whose current owner may send it
  std::string path;
  std::string interface;
  std::string member;
};

// A basic value read from a message; variants are unwrapped to what they hold, and a type
// we do not read is std::monostate.
using DBusValue = std::variant<std::monostate, std::uint32_t, std::int32_t, bool, std::string>;

// An argument of a call: a string, or an array of strings.
using DBusArgument = std::variant<std::string, std::vector<std::string>>;

class DBusConnection : public std::enable_shared_from_this<DBusConnection> {
 public:
  // Connects and starts the connection's thread. Throws DBusError.
  static std::shared_ptr<DBusConnection> open(BusKind kind);
  // Connects to the bus at a D-Bus address ("unix:path=…"). Throws DBusError.
  static std::shared_ptr<DBusConnection> openAddress(const std::string& address);
  // The desktop's accessibility bus, whose address the session bus's org.a11y.Bus gives
  // (starting it when needed). Throws DBusError.
  static std::shared_ptr<DBusConnection> openAccessibilityBus(DBusConnection& sessionBus,
                                                              std::chrono::milliseconds timeout);
  ~DBusConnection();
  DBusConnection(const DBusConnection&) = delete;
  DBusConnection& operator=(const DBusConnection&) = delete;

  // Removes its handler when destroyed; any thread, but never from inside its own handler.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&&) noexcept = default;
    ~Subscription();

   private:
    friend class DBusConnection;
    std::weak_ptr<DBusConnection> connection_;
    std::uint64_t id_ = 0;
  };

  // Runs `job` on the connection's thread, after the signals already received; calls made
  // from there run directly.
  void post(std::function<void()> job);

  // The unique name that owns `name` now, or none.
  std::optional<std::string> nameOwner(const std::string& name, std::chrono::milliseconds timeout);

  // Reads an unsigned 32-bit property. Throws DBusError (also for a property of another type).
  std::uint32_t uint32Property(const std::string& destination, const std::string& path,
                               const std::string& interface, const std::string& property,
                               std::chrono::milliseconds timeout);

  // Calls `member` with string arguments and returns its one reply value (a variant, even
  // one nested in another, comes out as what it holds). Throws DBusError.
  DBusValue callForValue(const std::string& destination, const std::string& path,
                         const std::string& interface, const std::string& member,
                         const std::vector<std::string>& arguments, std::chrono::milliseconds timeout);

  // Calls `member` with string arguments and returns the file descriptor it answers with (a
  // copy the caller owns and closes, close-on-exec). Throws DBusError.
  int callForFileDescriptor(const std::string& destination, const std::string& path,
                            const std::string& interface, const std::string& member,
                            const std::vector<std::string>& arguments, std::chrono::milliseconds timeout);

  // Sends a call without waiting for it: `onReply` runs once on the connection's thread, with
  // the error the call ended with (a time-out included) or none when it succeeded. A call
  // still pending when the connection closes is dropped without its `onReply`.
  void callAsync(const std::string& destination, const std::string& path, const std::string& interface,
                 const std::string& member, const std::vector<DBusArgument>& arguments,
                 std::chrono::milliseconds timeout, std::function<void(std::optional<DBusError>)> onReply);

  // A subscription the bus refuses, or asked for once the bus has gone away, is empty: its
  // handler never runs.

  // Calls `handler` with the first argument (unsigned 32-bit) of each matching signal.
  Subscription subscribeUInt32Signal(const SignalMatch& match, std::function<void(std::uint32_t)> handler);

  // Calls `handler` with every argument of each matching signal, in order.
  Subscription subscribeSignal(const SignalMatch& match,
                               std::function<void(const std::vector<DBusValue>&)> handler);

  // Calls `handler` whenever `name` gets an owner (true) or loses it (false).
  Subscription watchNameOwner(const std::string& name, std::function<void(bool owned)> handler);

  // Calls `handler` once, on the connection's thread, when the bus goes away (at once when it
  // is gone already).
  Subscription watchClose(std::function<void()> handler);

 private:
  struct Impl;
  explicit DBusConnection(std::unique_ptr<Impl> impl);
  static std::shared_ptr<DBusConnection> serve(std::unique_ptr<Impl> impl);
  struct Handler;
  Subscription subscribeMessages(const SignalMatch& match, std::function<bool(void*)> onMessage);
  Subscription addHandler(std::unique_ptr<Handler> entry, const std::function<void(Handler&)>& install);
  Subscription subscription(std::uint64_t id);
  void unsubscribe(std::uint64_t id);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrin::platform::dbus
