#pragma once
// Network path reports from NetworkManager's global state on the system bus: the state
// is read once at the start and after NetworkManager restarts, and every StateChanged
// signal from NetworkManager itself is reported. Reports run on the bus thread.

#include <cstdint>
#include <memory>

#include "app/reachability/NetworkReachabilityMonitoring.h"
#include "platform/dbus/DBusConnection.h"

namespace tavrin::platform::dbus {

class NetworkManagerPathSource final : public app::NetworkPathSource {
 public:
  static constexpr const char* kName = "org.freedesktop.NetworkManager";

  explicit NetworkManagerPathSource(std::shared_ptr<DBusConnection> connection);
  ~NetworkManagerPathSource() override;

  void start(std::function<void(app::NetworkPathStatus)> onPath) override;
  void cancel() override;

  // Connected to the site or beyond is usable; connecting needs the connection to finish.
  static app::NetworkPathStatus pathStatus(std::uint32_t state);

 private:
  // What the bus thread's handlers and jobs reach, held weakly by them so a report that
  // arrives after cancel() goes nowhere.
  struct Reporter {
    std::shared_ptr<DBusConnection> connection;
    std::function<void(app::NetworkPathStatus)> onPath;
    void readState() const;
  };

  std::shared_ptr<DBusConnection> connection_;
  std::shared_ptr<Reporter> reporter_;
  DBusConnection::Subscription stateChanges_;
  DBusConnection::Subscription ownerChanges_;
};

}  // namespace tavrin::platform::dbus
