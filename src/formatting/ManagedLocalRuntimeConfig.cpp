#include "formatting/ManagedLocalRuntimeConfig.h"

namespace tavrin::formatting {
namespace {

std::string loopbackBaseURL(std::int64_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/v1"; }

}  // namespace

std::string ManagedLocalRuntimeConfig::baseURLString() const { return loopbackBaseURL(daemonPort); }

const std::string& ManagedLocalRuntimeConfig::defaultBaseURLString() {
  static const std::string url = loopbackBaseURL(kDefaultManagedLocalPort);
  return url;
}

foundation::Json tavrinJsonEncode(const ManagedLocalRuntimeConfig& config, foundation::JsonEncoder& encoder) {
  foundation::JsonObjectWriter object{encoder};
  object.field("selectedProfileID", config.selectedProfileID)
      .field("activeAssetVersion", config.activeAssetVersion)
      .field("installState", config.installState)
      .field("daemonPort", config.daemonPort)
      .field("daemonState", config.daemonState)
      .field("lastHealthCheck", config.lastHealthCheck)
      .field("lastLaunchError", config.lastLaunchError)
      .field("lastLaunchDurationMs", config.lastLaunchDurationMs)
      .field("latencySamples", config.latencySamples)
      .field("restartCount", config.restartCount)
      .field("runtimeSessionID", config.runtimeSessionID)
      .field("runtimePid", config.runtimePid)
      .field("runtimeLockPath", config.runtimeLockPath);
  return object.take();
}

ManagedLocalRuntimeConfig tavrinJsonDecode(const foundation::Json& json, foundation::JsonDecoder& decoder,
                                           std::type_identity<ManagedLocalRuntimeConfig>) {
  const foundation::JsonObjectReader object{decoder, json};
  ManagedLocalRuntimeConfig config;
  object.fieldIfPresent("selectedProfileID", config.selectedProfileID);
  object.fieldIfPresent("activeAssetVersion", config.activeAssetVersion);
  object.fieldIfPresent("installState", config.installState);
  object.fieldIfPresent("daemonPort", config.daemonPort);
  object.fieldIfPresent("daemonState", config.daemonState);
  object.fieldIfPresent("lastHealthCheck", config.lastHealthCheck);
  object.fieldIfPresent("lastLaunchError", config.lastLaunchError);
  object.fieldIfPresent("lastLaunchDurationMs", config.lastLaunchDurationMs);
  object.fieldIfPresent("latencySamples", config.latencySamples);
  object.fieldIfPresent("restartCount", config.restartCount);
  object.fieldIfPresent("runtimeSessionID", config.runtimeSessionID);
  object.fieldIfPresent("runtimePid", config.runtimePid);
  object.fieldIfPresent("runtimeLockPath", config.runtimeLockPath);
  // Only the built-in profile exists; any other id falls back to it.
  if (config.selectedProfileID != kDefaultManagedLocalProfileID) {
    config.selectedProfileID = std::string{kDefaultManagedLocalProfileID};
  }
  return config;
}

}  // namespace tavrin::formatting
