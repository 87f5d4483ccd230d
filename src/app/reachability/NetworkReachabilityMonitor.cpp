#include "app/reachability/NetworkReachabilityMonitoring.h"

namespace tavrin::app {

SystemNetworkReachabilityMonitor::SystemNetworkReachabilityMonitor(std::unique_ptr<NetworkPathSource> source)
    : source_(std::move(source)) {}

SystemNetworkReachabilityMonitor::~SystemNetworkReachabilityMonitor() { cancel(); }

void SystemNetworkReachabilityMonitor::start(std::function<void(bool)> onChange) {
  onReachabilityChange_ = std::move(onChange);
  // Reports hold the monitor weakly: one queued when it goes away neither writes nor
  // calls back.
  source_->start([weak = weak_from_this()](NetworkPathStatus status) {
    if (const auto self = weak.lock()) self->handlePathUpdate(status);
  });
}

void SystemNetworkReachabilityMonitor::cancel() {
  if (source_) source_->cancel();
}

void SystemNetworkReachabilityMonitor::handlePathUpdate(NetworkPathStatus status) {
  const bool reachable = status == NetworkPathStatus::satisfied;
  reachable_.store(reachable, std::memory_order_release);
  if (onReachabilityChange_) onReachabilityChange_(reachable);
}

}  // namespace tavrin::app
