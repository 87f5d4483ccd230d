#pragma once
// The model profiles of the managed local formatter: the built-in table (one profile, also
// the default), where a profile's model file lives and the command line the local model
// server is started with. The model host's address comes from the application
// configuration file. Plain values; the table is built once, safely from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonCoding.h"

namespace tavrin::formatting {

struct ManagedLocalModelProfile {
  std::string id;
  std::string displayName;
  std::string displayVersion;
  std::string downloadURLString;
  std::string manifestURLString;
  // Lower-case hexadecimal SHA-256 of the model file.
  std::string sha256;
  std::int64_t bytes = 0;
  foundation::WallTime createdAt{};

  bool operator==(const ManagedLocalModelProfile&) const = default;
  TAVRIN_JSON_FIELDS(ManagedLocalModelProfile, id, displayName, displayVersion, downloadURLString,
                     manifestURLString, sha256, bytes, createdAt)

  static const std::vector<ManagedLocalModelProfile>& builtInProfiles();
  static const ManagedLocalModelProfile& defaultProfile();
  // The built-in profile whose id is exactly `id`.
  static std::optional<ManagedLocalModelProfile> builtIn(std::string_view id);
  // The built-in profile of `id`, else the default one.
  static const ManagedLocalModelProfile& builtInOrDefault(std::string_view id);

  // "model.gguf" in the profile's own version folder under the directories in force.
  std::filesystem::path defaultModelFileURL() const;

  // The server's arguments: 18 texts, 20 with a non-empty key file path.
  std::vector<std::string> buildServerArguments(std::int64_t port,
                                                const std::optional<std::string>& modelPath,
                                                const std::optional<std::string>& apiKeyFilePath) const;
};

// The key of the application configuration file naming the model host ("https://host").
inline constexpr std::string_view kModelHostInfoKey = "TavrinLocalModelHost";

// The profile table for a model host: its two addresses are empty when no host is given,
// so the manifest falls back and a download is refused as an invalid address.
std::vector<ManagedLocalModelProfile> builtInProfilesForHost(std::string_view modelHost);

}  // namespace tavrin::formatting
