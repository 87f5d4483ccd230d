#include "platform/dbus/LinuxSystemPowerEvents.h"

#include <unistd.h>

#include <mutex>
#include <vector>

namespace tavrin::platform::dbus {

namespace {

constexpr auto kCallTimeout = std::chrono::seconds(2);
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

runtime::Subscription holding(std::vector<DBusConnection::Subscription> subscriptions) {
  auto held = std::make_shared<std::vector<DBusConnection::Subscription>>(std::move(subscriptions));
  return runtime::Subscription([held] { held->clear(); });
}

bool firstBool(const std::vector<DBusValue>& values, bool& out) {
  if (values.empty() || !std::holds_alternative<bool>(values.front())) return false;
  out = std::get<bool>(values.front());
  return true;
}

}  // namespace

// The "delay" inhibitor: held while awake, released once the will-sleep handling has run,
// taken anew after the wake.
struct LinuxSystemPowerEvents::SleepDelay {
  std::shared_ptr<DBusConnection> bus;
  std::mutex mutex;
  int inhibitor = -1;  // guarded by mutex

  void take() {
    std::lock_guard lock(mutex);
    if (inhibitor >= 0 || !bus) return;
    try {
      inhibitor = bus->callForFileDescriptor(
          kLogindName, kLogindPath, kLogindManager, "Inhibit",
          {"sleep", "Tavrin", "Finishing the dictation in progress", "delay"}, kCallTimeout);
    } catch (const DBusError&) {
      // No logind, or inhibitors refused: sleep simply does not wait for us.
    }
  }
  void release() {
    std::lock_guard lock(mutex);
    if (inhibitor >= 0) close(inhibitor);
    inhibitor = -1;
  }
  ~SleepDelay() { release(); }
};

LinuxSystemPowerEvents::LinuxSystemPowerEvents(std::shared_ptr<DBusConnection> systemBus,
                                               std::shared_ptr<DBusConnection> sessionBus,
                                               DisplayWakeSource displayWake)
    : systemBus_(std::move(systemBus)),
      sessionBus_(std::move(sessionBus)),
      displayWake_(std::move(displayWake)),
      sleepDelay_(std::make_shared<SleepDelay>()) {
  sleepDelay_->bus = systemBus_;
}

LinuxSystemPowerEvents::~LinuxSystemPowerEvents() = default;

runtime::Subscription LinuxSystemPowerEvents::observePrepareForSleep(std::function<void(bool)> handler) {
  if (!systemBus_) return {};
  std::vector<DBusConnection::Subscription> subscriptions;
  subscriptions.push_back(
      systemBus_->subscribeSignal({kLogindName, kLogindPath, kLogindManager, "PrepareForSleep"},
                                  [handler = std::move(handler)](const std::vector<DBusValue>& values) {
                                    bool goingToSleep = false;
                                    if (firstBool(values, goingToSleep)) handler(goingToSleep);
                                  }));
  return holding(std::move(subscriptions));
}

runtime::Subscription LinuxSystemPowerEvents::observeWillSleep(
    std::function<void(std::function<void()>)> handler) {
  sleepDelay_->take();
  std::weak_ptr<SleepDelay> delay = sleepDelay_;
  auto subscription = observePrepareForSleep([delay, handler = std::move(handler)](bool goingToSleep) {
    auto held = delay.lock();
    if (!held) return;
    if (!goingToSleep) {
      held->take();
      return;
    }
    handler([delay] {
      if (auto gate = delay.lock()) gate->release();
    });
  });
  return runtime::Subscription(
      [delay = sleepDelay_, held = std::make_shared<runtime::Subscription>(std::move(subscription))] {
        held->cancel();
        delay->release();
      });
}

runtime::Subscription LinuxSystemPowerEvents::observeDidWake(std::function<void()> handler) {
  return observePrepareForSleep([handler = std::move(handler)](bool goingToSleep) {
    if (!goingToSleep) handler();
  });
}

runtime::Subscription LinuxSystemPowerEvents::observeScreensDidWake(std::function<void()> handler) {
  if (!displayWake_) return {};
  return displayWake_(std::move(handler));
}

runtime::Subscription LinuxSystemPowerEvents::observeScreenUnlocked(std::function<void()> handler) {
  if (!sessionBus_) return {};
  auto shared = std::make_shared<std::function<void()>>(std::move(handler));
  auto onActiveChanged = [shared](const std::vector<DBusValue>& values) {
    bool active = true;
    if (firstBool(values, active) && !active) (*shared)();
  };
  std::vector<DBusConnection::Subscription> subscriptions;
  subscriptions.push_back(
      sessionBus_->subscribeSignal({"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                    "org.freedesktop.ScreenSaver", "ActiveChanged"},
                                   onActiveChanged));
  subscriptions.push_back(sessionBus_->subscribeSignal(
      {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged"},
      onActiveChanged));
  return holding(std::move(subscriptions));
}

}  // namespace tavrin::platform::dbus
