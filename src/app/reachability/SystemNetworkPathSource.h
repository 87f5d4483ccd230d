#pragma once
// The desktop's source of network path reports: NetworkManager when it is on the system
// bus, else the kernel's routing table.

#include <memory>

#include "app/reachability/NetworkReachabilityMonitoring.h"

namespace tavrin::platform::dbus {
class DBusConnection;
}

namespace tavrin::app {

// `systemBus` may be null (no system bus).
std::unique_ptr<NetworkPathSource> makeSystemNetworkPathSource(
    const std::shared_ptr<platform::dbus::DBusConnection>& systemBus);

}  // namespace tavrin::app
