#pragma once
// The persistent record of the managed local formatter: the selected model profile, the
// active asset, the install state, and the port, state and latest launch data of the local
// model server. It lives inside the "managedLocal" provider configuration and is coded with
// the provider configurations (every key optional on reading). Plain values; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formatting/WendleLocalInstallState.h"
#include "foundation/JsonCoding.h"
#include "foundation/JsonEnum.h"

namespace tavrin::formatting {

// What kind of server a provider configuration talks to.
enum class LLMRuntimeKind { openAICompatible, anthropic, ollama, managedLlamaCpp };

TAVRIN_JSON_ENUM(LLMRuntimeKind, openAICompatible, anthropic, ollama, managedLlamaCpp)

enum class ManagedLocalDaemonState { stopped, starting, warming, ready, failed };

TAVRIN_JSON_ENUM(ManagedLocalDaemonState, stopped, starting, warming, ready, failed)

// The identifier of the one built-in model profile, which is also the default.
inline constexpr std::string_view kDefaultManagedLocalProfileID = "v13_1-qwen3-4b-q4";
inline constexpr std::int64_t kDefaultManagedLocalPort = 8093;

// The latest cold-start and warm-request latencies, in milliseconds.
struct ManagedLocalLatencySamples {
  std::optional<double> coldStartMs;
  std::optional<double> warmRequestMs;

  bool operator==(const ManagedLocalLatencySamples&) const = default;
  TAVRIN_JSON_FIELDS(ManagedLocalLatencySamples, coldStartMs, warmRequestMs)
};

struct ManagedLocalRuntimeConfig {
  std::string selectedProfileID{kDefaultManagedLocalProfileID};
  std::optional<std::string> activeAssetVersion;
  WendleLocalInstallState installState;
  std::int64_t daemonPort = kDefaultManagedLocalPort;
  ManagedLocalDaemonState daemonState = ManagedLocalDaemonState::stopped;
  std::optional<foundation::WallTime> lastHealthCheck;
  std::optional<std::string> lastLaunchError;
  std::optional<double> lastLaunchDurationMs;
  ManagedLocalLatencySamples latencySamples;
  std::int64_t restartCount = 0;
  std::optional<std::string> runtimeSessionID;
  std::optional<std::int64_t> runtimePid;
  std::optional<std::string> runtimeLockPath;

  // "http://127.0.0.1:<daemonPort>/v1": where chat requests reach the local server.
  std::string baseURLString() const;
  // The same for the default port.
  static const std::string& defaultBaseURLString();

  // Field by field; the record itself has no equality in use.
  bool operator==(const ManagedLocalRuntimeConfig&) const = default;
};

// Every key is optional (missing or null gives the default); a profile id that names no
// built-in profile becomes the default one. A value of the wrong type or an unknown
// enumeration value fails the whole record.
foundation::Json tavrinJsonEncode(const ManagedLocalRuntimeConfig& config, foundation::JsonEncoder& encoder);
ManagedLocalRuntimeConfig tavrinJsonDecode(const foundation::Json& json, foundation::JsonDecoder& decoder,
                                           std::type_identity<ManagedLocalRuntimeConfig>);

}  // namespace tavrin::formatting
