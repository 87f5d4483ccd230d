#include "platform/dbus/DBusConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace tavrin::platform::dbus {
namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

[[noreturn]] void throwErrno(const char* what, int negativeErrno) {
  throw DBusError("org.freedesktop.DBus.Error.Failed",
                  std::string(what) + ": " + std::strerror(-negativeErrno));
}

[[noreturn]] void throwBusError(const sd_bus_error& error, const char* what, int result) {
  if (sd_bus_error_is_set(&error)) throw DBusError(error.name, error.message ? error.message : "");
  throwErrno(what, result);
}

struct ErrorGuard {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~ErrorGuard() { sd_bus_error_free(&error); }
};

struct MessageGuard {
  sd_bus_message* message = nullptr;
  ~MessageGuard() { sd_bus_message_unref(message); }
};

// Reads the next value of `message`, unwrapping variants; skips a type we do not read.
// False at the end of the message or on a malformed one.
bool readValue(sd_bus_message* message, DBusValue& value) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(message, &type, &contents) <= 0) return false;
  switch (type) {
    case 'v': {
      if (sd_bus_message_enter_container(message, 'v', contents) <= 0) return false;
      const bool read = readValue(message, value);
      return sd_bus_message_exit_container(message) >= 0 && read;
    }
    case 'u': {
      std::uint32_t number = 0;
      if (sd_bus_message_read_basic(message, 'u', &number) <= 0) return false;
      value = number;
      return true;
    }
    case 'i': {
      std::int32_t number = 0;
      if (sd_bus_message_read_basic(message, 'i', &number) <= 0) return false;
      value = number;
      return true;
    }
    case 'b': {
      int flag = 0;
      if (sd_bus_message_read_basic(message, 'b', &flag) <= 0) return false;
      value = flag != 0;
      return true;
    }
    case 's':
    case 'o': {
      const char* text = nullptr;
      if (sd_bus_message_read_basic(message, type, &text) <= 0) return false;
      value = std::string(text ? text : "");
      return true;
    }
    default:
      value = std::monostate{};
      return sd_bus_message_skip(message, nullptr) >= 0;
  }
}

std::uint64_t toMicroseconds(std::chrono::milliseconds timeout) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 1)) * 1000;
}

// Bus thread: calls a method with string arguments and keeps its reply. Throws DBusError.
struct MethodAddress {
  const std::string& destination;
  const std::string& path;
  const std::string& interface;
  const std::string& member;
};

void callWithStrings(sd_bus* bus, const MethodAddress& method, const std::vector<std::string>& arguments,
                     std::chrono::milliseconds timeout, MessageGuard& reply) {
  ErrorGuard error;
  MessageGuard call;
  int r = sd_bus_message_new_method_call(bus, &call.message, method.destination.c_str(), method.path.c_str(),
                                         method.interface.c_str(), method.member.c_str());
  for (const auto& argument : arguments)
    if (r >= 0) r = sd_bus_message_append_basic(call.message, 's', argument.c_str());
  if (r < 0) throwErrno(method.member.c_str(), r);
  r = sd_bus_call(bus, call.message, toMicroseconds(timeout), &error.error, &reply.message);
  if (r < 0) throwBusError(error.error, method.member.c_str(), r);
}

// Appends one string or array-of-strings argument; a negative errno on failure.
int appendArgument(sd_bus_message* message, const DBusArgument& argument) {
  if (const auto* text = std::get_if<std::string>(&argument))
    return sd_bus_message_append_basic(message, 's', text->c_str());
  int r = sd_bus_message_open_container(message, 'a', "s");
  for (const auto& item : std::get<std::vector<std::string>>(argument))
    if (r >= 0) r = sd_bus_message_append_basic(message, 's', item.c_str());
  return r < 0 ? r : sd_bus_message_close_container(message);
}

// What an asynchronous call runs with its reply; owned by the call's slot.
using AsyncReply = std::function<void(std::optional<DBusError>)>;

int onAsyncReply(sd_bus_message* message, void* userdata, sd_bus_error*) {
  const auto& onReply = *static_cast<AsyncReply*>(userdata);
  if (const sd_bus_error* error = sd_bus_message_get_error(message)) {
    onReply(DBusError(error->name ? error->name : "org.freedesktop.DBus.Error.Failed",
                      error->message ? error->message : ""));
  } else {
    onReply(std::nullopt);
  }
  return 0;
}

void deleteAsyncReply(void* userdata) { delete static_cast<AsyncReply*>(userdata); }

std::uint64_t monotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

}  // namespace

DBusError::DBusError(std::string name, const std::string& message)
    : std::runtime_error(name + ": " + message), name_(std::move(name)) {}

// One handler of signals; lives in `handlers` until unsubscribed, on the bus thread.
struct DBusConnection::Handler {
  std::string owner;                       // well-known name expected to send the signal
  std::optional<std::string> ownerUnique;  // its current unique name
  std::function<bool(void*)> onMessage;    // given the sd_bus_message; false when unreadable
  std::function<void(bool)> onOwnerChanged;
  std::function<void()> onClosed;
  sd_bus_slot* signalSlot = nullptr;
  sd_bus_slot* ownerSlot = nullptr;
  ~Handler() {
    sd_bus_slot_unref(signalSlot);
    sd_bus_slot_unref(ownerSlot);
  }
};

struct DBusConnection::Impl {
  sd_bus* bus = nullptr;
  int wakeFd = -1;
  std::thread thread;
  std::thread::id threadId;
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;                      // guarded by mutex
  bool stopping = false;                                       // guarded by mutex
  std::map<std::uint64_t, std::unique_ptr<Handler>> handlers;  // bus thread only
  std::uint64_t nextId = 1;                                    // guarded by mutex
  bool closed = false;                                         // bus thread only

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake();
    if (thread.joinable()) thread.join();
    handlers.clear();
    sd_bus_flush_close_unref(bus);
    if (wakeFd >= 0) close(wakeFd);
  }

  void wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wakeFd, &one, sizeof one);
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex);
      jobs.push_back(std::move(job));
    }
    wake();
  }

  // Runs `work` on the bus thread and returns its result (or rethrows its error).
  template <class F>
  auto onBusThread(F work) -> decltype(work()) {
    if (std::this_thread::get_id() == threadId) return work();
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    post([&task] { task(); });
    return result.get();
  }

  void run() {
    pthread_setname_np(pthread_self(), "tavrin-dbus");
    for (;;) {
      std::deque<std::function<void()>> ready;
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
        ready.swap(jobs);
      }
      for (auto& job : ready) job();
      while (sd_bus_process(bus, nullptr) > 0) {
      }
      reportClose();
      waitForWork();
    }
  }

  // Once the bus has gone away: tells each close watch, once.
  void reportClose() {
    if (closed || sd_bus_is_open(bus) > 0) return;
    closed = true;
    for (const auto& [id, handler] : handlers)
      if (handler->onClosed) handler->onClosed();
  }

  void waitForWork() const {
    pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                     {wakeFd, POLLIN, 0}};
    std::uint64_t until = 0;
    int timeoutMs = -1;
    if (sd_bus_get_timeout(bus, &until) > 0 && until != UINT64_MAX) {
      const std::uint64_t now = monotonicMicroseconds();
      timeoutMs =
          until <= now ? 0 : static_cast<int>(std::min<std::uint64_t>((until - now + 999) / 1000, 60'000));
    }
    if (poll(fds, 2, timeoutMs) > 0 && (fds[1].revents & POLLIN)) {
      std::uint64_t drained = 0;
      [[maybe_unused]] const auto read = ::read(wakeFd, &drained, sizeof drained);
    }
  }

  std::optional<std::string> nameOwner(const std::string& name, std::uint64_t timeoutUs) {
    ErrorGuard error;
    MessageGuard call, reply;
    int r = sd_bus_message_new_method_call(bus, &call.message, kBusName, kBusPath, kBusName, "GetNameOwner");
    if (r >= 0) r = sd_bus_message_append(call.message, "s", name.c_str());
    if (r < 0) throwErrno("GetNameOwner", r);
    r = sd_bus_call(bus, call.message, timeoutUs, &error.error, &reply.message);
    if (r < 0) {
      if (sd_bus_error_has_name(&error.error, "org.freedesktop.DBus.Error.NameHasNoOwner"))
        return std::nullopt;
      throwBusError(error.error, "GetNameOwner", r);
    }
    const char* owner = nullptr;
    r = sd_bus_message_read(reply.message, "s", &owner);
    if (r < 0) throwErrno("GetNameOwner", r);
    return std::string(owner);
  }

  static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* handler = static_cast<Handler*>(userdata);
    const char* sender = sd_bus_message_get_sender(message);
    if (!sender || !handler->ownerUnique || *handler->ownerUnique != sender) return 0;
    handler->onMessage(message);
    return 0;
  }

  static int onNameOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* handler = static_cast<Handler*>(userdata);
    // Only the bus itself reports owners.
    const char* sender = sd_bus_message_get_sender(message);
    if (!sender || std::strcmp(sender, kBusName) != 0) return 0;
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    if (handler->owner != name) return 0;
    const bool owned = newOwner && *newOwner;
    handler->ownerUnique = owned ? std::optional<std::string>(newOwner) : std::nullopt;
    if (handler->onOwnerChanged) handler->onOwnerChanged(owned);
    return 0;
  }

  // Installs the owner watch first, then asks for the owner, so no change is missed.
  void watchOwner(Handler& handler) {
    const std::string rule =
        "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
        "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
        handler.owner + "'";
    const int r = sd_bus_add_match(bus, &handler.ownerSlot, rule.c_str(), onNameOwnerChanged, &handler);
    if (r < 0) throwErrno("AddMatch", r);
    handler.ownerUnique = nameOwner(handler.owner, toMicroseconds(std::chrono::seconds(5)));
  }
};

DBusConnection::DBusConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DBusConnection::~DBusConnection() = default;

std::shared_ptr<DBusConnection> DBusConnection::open(BusKind kind) {
  auto impl = std::make_unique<Impl>();
  const int r = kind == BusKind::system ? sd_bus_open_system(&impl->bus) : sd_bus_open_user(&impl->bus);
  if (r < 0) throwErrno(kind == BusKind::system ? "system bus" : "session bus", r);
  return serve(std::move(impl));
}

std::shared_ptr<DBusConnection> DBusConnection::openAccessibilityBus(DBusConnection& sessionBus,
                                                                     std::chrono::milliseconds timeout) {
  const auto address =
      sessionBus.callForValue("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", {}, timeout);
  const auto* text = std::get_if<std::string>(&address);
  if (!text || text->empty())
    throw DBusError("org.freedesktop.DBus.Error.InvalidSignature", "GetAddress returned no address");
  return openAddress(*text);
}

std::shared_ptr<DBusConnection> DBusConnection::openAddress(const std::string& address) {
  auto impl = std::make_unique<Impl>();
  int r = sd_bus_new(&impl->bus);
  if (r >= 0) r = sd_bus_set_address(impl->bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(impl->bus, 1);
  if (r >= 0) r = sd_bus_start(impl->bus);
  if (r < 0) throwErrno(address.c_str(), r);
  return serve(std::move(impl));
}

std::shared_ptr<DBusConnection> DBusConnection::serve(std::unique_ptr<Impl> impl) {
  impl->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wakeFd < 0) throwErrno("eventfd", -errno);
  Impl* raw = impl.get();
  std::promise<void> started;
  auto startedFuture = started.get_future();
  raw->thread = std::thread([raw, &started] {
    raw->threadId = std::this_thread::get_id();
    started.set_value();
    raw->run();
  });
  startedFuture.wait();
  return std::shared_ptr<DBusConnection>(new DBusConnection(std::move(impl)));
}

void DBusConnection::post(std::function<void()> job) { impl_->post(std::move(job)); }

std::optional<std::string> DBusConnection::nameOwner(const std::string& name,
                                                     std::chrono::milliseconds timeout) {
  return impl_->onBusThread([&] { return impl_->nameOwner(name, toMicroseconds(timeout)); });
}

std::uint32_t DBusConnection::uint32Property(const std::string& destination, const std::string& path,
                                             const std::string& interface, const std::string& property,
                                             std::chrono::milliseconds timeout) {
  return impl_->onBusThread([&]() -> std::uint32_t {
    ErrorGuard error;
    MessageGuard call, reply;
    int r = sd_bus_message_new_method_call(impl_->bus, &call.message, destination.c_str(), path.c_str(),
                                           "org.freedesktop.DBus.Properties", "Get");
    if (r >= 0) r = sd_bus_message_append(call.message, "ss", interface.c_str(), property.c_str());
    if (r < 0) throwErrno("Get", r);
    r = sd_bus_call(impl_->bus, call.message, toMicroseconds(timeout), &error.error, &reply.message);
    if (r < 0) throwBusError(error.error, "Get", r);
    std::uint32_t value = 0;
    if (sd_bus_message_enter_container(reply.message, 'v', "u") <= 0 ||
        sd_bus_message_read(reply.message, "u", &value) <= 0)
      throw DBusError("org.freedesktop.DBus.Error.InvalidSignature",
                      property + " is not an unsigned 32-bit value");
    return value;
  });
}

DBusValue DBusConnection::callForValue(const std::string& destination, const std::string& path,
                                       const std::string& interface, const std::string& member,
                                       const std::vector<std::string>& arguments,
                                       std::chrono::milliseconds timeout) {
  return impl_->onBusThread([&]() -> DBusValue {
    MessageGuard reply;
    callWithStrings(impl_->bus, {destination, path, interface, member}, arguments, timeout, reply);
    DBusValue value;
    if (!readValue(reply.message, value))
      throw DBusError("org.freedesktop.DBus.Error.InvalidSignature", member + " returned no value");
    return value;
  });
}

int DBusConnection::callForFileDescriptor(const std::string& destination, const std::string& path,
                                          const std::string& interface, const std::string& member,
                                          const std::vector<std::string>& arguments,
                                          std::chrono::milliseconds timeout) {
  return impl_->onBusThread([&]() -> int {
    MessageGuard reply;
    callWithStrings(impl_->bus, {destination, path, interface, member}, arguments, timeout, reply);
    int received = -1;
    if (sd_bus_message_read_basic(reply.message, 'h', &received) <= 0)
      throw DBusError("org.freedesktop.DBus.Error.InvalidSignature", member + " returned no file descriptor");
    // The message owns `received` and closes it with the message.
    const int copy = fcntl(received, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) throwErrno(member.c_str(), -errno);
    return copy;
  });
}

void DBusConnection::callAsync(const std::string& destination, const std::string& path,
                               const std::string& interface, const std::string& member,
                               const std::vector<DBusArgument>& arguments, std::chrono::milliseconds timeout,
                               std::function<void(std::optional<DBusError>)> onReply) {
  impl_->post([bus = impl_->bus, destination, path, interface, member, arguments, timeout,
               reply = std::make_shared<AsyncReply>(std::move(onReply))] {
    MessageGuard call;
    int r = sd_bus_message_new_method_call(bus, &call.message, destination.c_str(), path.c_str(),
                                           interface.c_str(), member.c_str());
    for (const auto& argument : arguments)
      if (r >= 0) r = appendArgument(call.message, argument);
    sd_bus_slot* slot = nullptr;
    auto owned = std::make_unique<AsyncReply>(std::move(*reply));
    if (r >= 0)
      r = sd_bus_call_async(bus, &slot, call.message, onAsyncReply, owned.get(), toMicroseconds(timeout));
    if (r < 0) {
      (*owned)(DBusError("org.freedesktop.DBus.Error.Failed", member + ": " + std::strerror(-r)));
      return;
    }
    // The bus keeps the slot until the reply (or its close) and then frees the function.
    sd_bus_slot_set_destroy_callback(slot, deleteAsyncReply);
    owned.release();
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
  });
}

// Registers a handler on the bus thread, after its owner watch and `install` succeed.
DBusConnection::Subscription DBusConnection::addHandler(std::unique_ptr<Handler> entry,
                                                        const std::function<void(Handler&)>& install) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextId++;
  }
  const bool added = impl_->onBusThread([&] {
    if (impl_->closed) return false;
    try {
      impl_->watchOwner(*entry);
      if (install) install(*entry);
    } catch (const DBusError&) {
      entry.reset();  // its slots go on the bus thread
      return false;
    }
    impl_->handlers.emplace(id, std::move(entry));
    return true;
  });
  return added ? subscription(id) : Subscription();
}

DBusConnection::Subscription DBusConnection::subscription(std::uint64_t id) {
  Subscription made;
  made.connection_ = weak_from_this();
  made.id_ = id;
  return made;
}

DBusConnection::Subscription DBusConnection::subscribeUInt32Signal(
    const SignalMatch& match, std::function<void(std::uint32_t)> handler) {
  return subscribeMessages(match, [handler = std::move(handler)](void* message) {
    std::uint32_t value = 0;
    if (sd_bus_message_read(static_cast<sd_bus_message*>(message), "u", &value) < 0) return false;
    handler(value);
    return true;
  });
}

DBusConnection::Subscription DBusConnection::subscribeSignal(
    const SignalMatch& match, std::function<void(const std::vector<DBusValue>&)> handler) {
  return subscribeMessages(match, [handler = std::move(handler)](void* message) {
    std::vector<DBusValue> values;
    DBusValue value;
    while (readValue(static_cast<sd_bus_message*>(message), value)) values.push_back(std::move(value));
    handler(values);
    return true;
  });
}

// Each accepted signal (from the owner only) reaches `onMessage` on the bus thread.
DBusConnection::Subscription DBusConnection::subscribeMessages(const SignalMatch& match,
                                                               std::function<bool(void*)> onMessage) {
  auto entry = std::make_unique<Handler>();
  entry->owner = match.owner;
  entry->onMessage = std::move(onMessage);
  return addHandler(std::move(entry), [this, &match](Handler& added) {
    const int r = sd_bus_match_signal(impl_->bus, &added.signalSlot, nullptr, match.path.c_str(),
                                      match.interface.c_str(), match.member.c_str(), Impl::onSignal, &added);
    if (r < 0) throwErrno("AddMatch", r);
  });
}

DBusConnection::Subscription DBusConnection::watchNameOwner(const std::string& name,
                                                            std::function<void(bool)> handler) {
  auto entry = std::make_unique<Handler>();
  entry->owner = name;
  entry->onOwnerChanged = std::move(handler);
  return addHandler(std::move(entry), {});
}

DBusConnection::Subscription DBusConnection::watchClose(std::function<void()> handler) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextId++;
  }
  impl_->onBusThread([&] {
    if (impl_->closed) {
      handler();
      return;
    }
    auto entry = std::make_unique<Handler>();
    entry->onClosed = std::move(handler);
    impl_->handlers.emplace(id, std::move(entry));
  });
  return subscription(id);
}

void DBusConnection::unsubscribe(std::uint64_t id) {
  impl_->onBusThread([&] { impl_->handlers.erase(id); });
}

DBusConnection::Subscription::~Subscription() {
  if (const auto connection = connection_.lock()) connection->unsubscribe(id_);
}

}  // namespace tavrin::platform::dbus
