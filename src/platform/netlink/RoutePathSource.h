#pragma once
// Network path reports from the kernel's routing table, for desktops without
// NetworkManager: the path is usable while a default route exists. Reports run on a
// thread of its own: the current path at the start, then after every route change.

#include <functional>
#include <memory>

#include "app/reachability/NetworkReachabilityMonitoring.h"

namespace tavrin::platform::netlink {

class RoutePathSource final : public app::NetworkPathSource {
 public:
  RoutePathSource();
  ~RoutePathSource() override;

  void start(std::function<void(app::NetworkPathStatus)> onPath) override;
  void cancel() override;

  // Whether the main routing table has a default route now (IPv4 or IPv6).
  static bool hasDefaultRoute();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrin::platform::netlink
