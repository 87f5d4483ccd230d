#pragma once
// Whether the machine can reach the network: one flag and one callback. The flag is true
// until the first report, so everything that asks before then treats the network as
// reachable. Reports arrive on the source's own thread; `isReachable` may be read from
// any thread.

#include <atomic>
#include <functional>
#include <memory>

namespace tavrin::app {

class NetworkReachabilityMonitoring {
 public:
  virtual ~NetworkReachabilityMonitoring() = default;
  // Starts monitoring; `onChange` gets every report, repeats included.
  virtual void start(std::function<void(bool reachable)> onChange) = 0;
  virtual void cancel() = 0;
  virtual bool isReachable() const = 0;
};

// What a network path can be: usable, not usable, or usable once a connection is made.
enum class NetworkPathStatus { satisfied, unsatisfied, requiresConnection };

// Where path reports come from (the desktop's network manager, or the routing table).
class NetworkPathSource {
 public:
  virtual ~NetworkPathSource() = default;
  // Calls `onPath` for the current path right after starting and for every change.
  virtual void start(std::function<void(NetworkPathStatus)> onPath) = 0;
  virtual void cancel() = 0;
};

class SystemNetworkReachabilityMonitor final
    : public NetworkReachabilityMonitoring,
      public std::enable_shared_from_this<SystemNetworkReachabilityMonitor> {
 public:
  explicit SystemNetworkReachabilityMonitor(std::unique_ptr<NetworkPathSource> source);
  ~SystemNetworkReachabilityMonitor() override;

  void start(std::function<void(bool reachable)> onChange) override;
  void cancel() override;
  bool isReachable() const override { return reachable_.load(std::memory_order_acquire); }

  // One path report: only a satisfied path is reachable.
  void handlePathUpdate(NetworkPathStatus status);

 private:
  std::unique_ptr<NetworkPathSource> source_;
  std::function<void(bool)> onReachabilityChange_;  // set before the source starts
  std::atomic<bool> reachable_{true};
};

}  // namespace tavrin::app
