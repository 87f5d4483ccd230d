#include "app/reachability/SystemNetworkPathSource.h"

#include "platform/dbus/NetworkManagerPathSource.h"
#include "platform/netlink/RoutePathSource.h"

namespace tavrin::app {

std::unique_ptr<NetworkPathSource> makeSystemNetworkPathSource(
    const std::shared_ptr<platform::dbus::DBusConnection>& systemBus) {
  using platform::dbus::NetworkManagerPathSource;
  if (systemBus) {
    try {
      if (systemBus->nameOwner(NetworkManagerPathSource::kName, std::chrono::seconds(2)))
        return std::make_unique<NetworkManagerPathSource>(systemBus);
    } catch (const platform::dbus::DBusError&) {
    }
  }
  return std::make_unique<platform::netlink::RoutePathSource>();
}

}  // namespace tavrin::app
