#include "platform/dbus/NetworkManagerPathSource.h"

namespace tavrin::platform::dbus {
namespace {

constexpr const char* kPath = "/org/freedesktop/NetworkManager";
constexpr const char* kInterface = "org.freedesktop.NetworkManager";
constexpr std::uint32_t kConnecting = 40;
constexpr std::uint32_t kConnectedSite = 60;
constexpr std::chrono::milliseconds kReadTimeout{2000};

}  // namespace

NetworkManagerPathSource::NetworkManagerPathSource(std::shared_ptr<DBusConnection> connection)
    : connection_(std::move(connection)) {}

NetworkManagerPathSource::~NetworkManagerPathSource() { cancel(); }

app::NetworkPathStatus NetworkManagerPathSource::pathStatus(std::uint32_t state) {
  if (state >= kConnectedSite) return app::NetworkPathStatus::satisfied;
  if (state == kConnecting) return app::NetworkPathStatus::requiresConnection;
  return app::NetworkPathStatus::unsatisfied;
}

void NetworkManagerPathSource::start(std::function<void(app::NetworkPathStatus)> onPath) {
  reporter_ = std::make_shared<Reporter>(Reporter{connection_, std::move(onPath)});
  const std::weak_ptr<Reporter> weak = reporter_;
  stateChanges_ = connection_->subscribeUInt32Signal({kName, kPath, kInterface, "StateChanged"},
                                                     [weak](std::uint32_t state) {
                                                       if (const auto reporter = weak.lock())
                                                         reporter->onPath(pathStatus(state));
                                                     });
  // A restarted NetworkManager starts from its own state.
  ownerChanges_ = connection_->watchNameOwner(kName, [weak](bool owned) {
    if (const auto reporter = weak.lock(); reporter && owned) reporter->readState();
  });
  connection_->post([weak] {
    if (const auto reporter = weak.lock()) reporter->readState();
  });
}

void NetworkManagerPathSource::cancel() {
  stateChanges_ = {};
  ownerChanges_ = {};
  reporter_.reset();
}

// Runs on the bus thread. Without an answer there is nothing to report.
void NetworkManagerPathSource::Reporter::readState() const {
  try {
    onPath(pathStatus(connection->uint32Property(kName, kPath, kInterface, "State", kReadTimeout)));
  } catch (const DBusError&) {
  }
}

}  // namespace tavrin::platform::dbus
