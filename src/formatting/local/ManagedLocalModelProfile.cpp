#include "formatting/local/ManagedLocalModelProfile.h"

#include "backend/TavrinAppConfig.h"
#include "formatting/ManagedLocalRuntimeConfig.h"
#include "formatting/local/ManagedLocalLayout.h"

namespace tavrin::formatting {
namespace {

std::string configuredModelHost() {
  const auto info = backend::TavrinAppConfig::readInfoFile(backend::TavrinAppConfig::infoFilePath());
  try {
    return backend::TavrinAppConfig::infoString(kModelHostInfoKey, info);
  } catch (const backend::TavrinAppConfigError&) {
    return {};
  }
}

}  // namespace

std::vector<ManagedLocalModelProfile> builtInProfilesForHost(std::string_view modelHost) {
  std::string host(modelHost);
  while (!host.empty() && host.back() == '/') host.pop_back();
  const std::string id(kDefaultManagedLocalProfileID);
  const auto onHost = [&](const std::string& path) { return host.empty() ? std::string{} : host + path; };
  return {ManagedLocalModelProfile{
      .id = id,
      .displayName = "Tavrin Local",
      .displayVersion = "v13.1",
      .downloadURLString = onHost("/models/formatter/" + id + "/model.gguf"),
      .manifestURLString = onHost("/models/formatter/manifest.json"),
      .sha256 = "6f5420e971fe6d5f7d0c3b96c085429fb1cf66bb5f3a03776596b53fb72d7267",
      .bytes = 2'497'280'992,
      .createdAt = foundation::WallTime{std::chrono::seconds{1'775'779'200}},
  }};
}

const std::vector<ManagedLocalModelProfile>& ManagedLocalModelProfile::builtInProfiles() {
  static const std::vector<ManagedLocalModelProfile> profiles = builtInProfilesForHost(configuredModelHost());
  return profiles;
}

const ManagedLocalModelProfile& ManagedLocalModelProfile::defaultProfile() {
  return builtInProfiles().front();
}

std::optional<ManagedLocalModelProfile> ManagedLocalModelProfile::builtIn(std::string_view id) {
  for (const auto& profile : builtInProfiles()) {
    if (profile.id == id) return profile;
  }
  return std::nullopt;
}

const ManagedLocalModelProfile& ManagedLocalModelProfile::builtInOrDefault(std::string_view id) {
  for (const auto& profile : builtInProfiles()) {
    if (profile.id == id) return profile;
  }
  return defaultProfile();
}

std::filesystem::path ManagedLocalModelProfile::defaultModelFileURL() const {
  return managed_local_layout::modelFile(id);
}

std::vector<std::string> ManagedLocalModelProfile::buildServerArguments(
    std::int64_t port, const std::optional<std::string>& modelPath,
    const std::optional<std::string>& apiKeyFilePath) const {
  std::vector<std::string> arguments{"-m",
                                     modelPath.value_or(defaultModelFileURL().string()),
                                     "--host",
                                     "127.0.0.1",
                                     "--port",
                                     std::to_string(port),
                                     "-ngl",
                                     "99",
                                     "--flash-attn",
                                     "on",
                                     "-c",
                                     "4096",
                                     "--parallel",
                                     "1",
                                     "--cache-reuse",
                                     "256",
                                     "--reasoning",
                                     "off"};
  if (apiKeyFilePath && !apiKeyFilePath->empty()) {
    arguments.emplace_back("--api-key-file");
    arguments.push_back(*apiKeyFilePath);
  }
  return arguments;
}

}  // namespace tavrin::formatting
