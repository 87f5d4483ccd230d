#include "platform/dbus/SessionBusesEnd.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/dbus/DBusConnection.h"

namespace tavrin::platform::dbus {
namespace {

// Bounded: the accessibility bus is started on demand, and the launch waits for its address.
constexpr auto kAccessibilityBusTimeout = std::chrono::seconds(2);

struct WatchedBuses {
  std::vector<std::shared_ptr<DBusConnection>> buses;
  // Before the buses: each watch is removed while its bus still serves.
  std::vector<DBusConnection::Subscription> watches;
};

}  // namespace

runtime::Subscription watchSessionBusesEnd(std::function<void()> ended) {
  auto watched = std::make_shared<WatchedBuses>();
  try {
    watched->buses.push_back(DBusConnection::open(BusKind::session));
    watched->buses.push_back(
        DBusConnection::openAccessibilityBus(*watched->buses.front(), kAccessibilityBusTimeout));
  } catch (const DBusError&) {
    // What could be reached is watched.
  }
  auto once = std::make_shared<std::once_flag>();
  auto shared = std::make_shared<std::function<void()>>(std::move(ended));
  for (const auto& bus : watched->buses)
    watched->watches.push_back(bus->watchClose([once, shared] { std::call_once(*once, *shared); }));
  return runtime::Subscription([watched] {
    watched->watches.clear();
    watched->buses.clear();
  });
}

}  // namespace tavrin::platform::dbus
