#include "formatting/LLMProviderStore.h"

#include <algorithm>

#include "foundation/CredentialEcho.h"
#include "foundation/JsonWriter.h"
#include "foundation/UnicodeText.h"
#include "foundation/UrlComponents.h"

namespace tavrin::formatting {
namespace {

using foundation::Json;
using foundation::JsonCodingOptions;

std::string keyWithPrefix(const std::string& prefix, std::string_view key) {
  return prefix.empty() ? std::string{key} : prefix + "." + std::string{key};
}

// A new, well-formed configuration of `provider`.
LLMProviderStore::ProviderConfig freshConfig(LLMProvider provider) {
  LLMProviderStore::ProviderConfig config;
  config.baseURL = LLMProviderStore::withoutTrailingSlashes(defaultBaseURL(provider));
  config.selectedModel = std::string{defaultModel(provider)};
  config.runtimeKind = runtimeKind(provider);
  if (provider == LLMProvider::managedLocal) config.managedLocal = ManagedLocalRuntimeConfig{};
  return config;
}

}  // namespace

std::string LLMProviderStore::withoutTrailingSlashes(std::string url) {
  while (url.ends_with('/')) url.pop_back();
  return url;
}

Json tavrinJsonEncode(const LLMProviderStore::ProviderConfig& config, foundation::JsonEncoder& encoder) {
  foundation::JsonObjectWriter object{encoder};
  object.field("baseURL", config.baseURL)
      .field("selectedModel", config.selectedModel)
      .field("lastVerified", config.lastVerified)
      .field("lastError", config.lastError)
      .field("runtimeKind", config.runtimeKind)
      .field("managedLocal", config.managedLocal);
  return object.take();
}

LLMProviderStore::ProviderConfig tavrinJsonDecode(const Json& json, foundation::JsonDecoder& decoder,
                                                  std::type_identity<LLMProviderStore::ProviderConfig>) {
  const foundation::JsonObjectReader object{decoder, json};
  LLMProviderStore::ProviderConfig config;
  config.baseURL = LLMProviderStore::withoutTrailingSlashes(object.field<std::string>("baseURL"));
  config.selectedModel = object.field<std::string>("selectedModel");
  config.lastVerified = object.optionalField<foundation::WallTime>("lastVerified");
  config.lastError = object.optionalField<std::string>("lastError");
  object.fieldIfPresent("runtimeKind", config.runtimeKind);
  config.managedLocal = object.optionalField<ManagedLocalRuntimeConfig>("managedLocal");
  return config;
}

LLMProviderStore::LLMProviderStore(Services services, std::string keyPrefix,
                                   std::optional<bool> allowLegacyMigration)
    : services_(services),
      configsKey_(keyWithPrefix(keyPrefix, "llmProviderConfigs")),
      activeProviderKey_(keyWithPrefix(keyPrefix, "llmActiveProvider")),
      migrationFlagKey_(keyWithPrefix(keyPrefix, "llmConfigMigratedV2")),
      plainHTTPHostsKey_(keyWithPrefix(keyPrefix, "llmPlainHTTPAllowedHosts")),
      supportsLegacyMigration_(allowLegacyMigration.value_or(keyPrefix.empty())),
      configs_(services.main, {}),
      activeProvider_(services.main, std::nullopt),
      cachedModels_(services.main, {}),
      cachedTestResults_(services.main, {}),
      logger_("providerStore", services.unifiedLog) {
  loadConfigs();
  if (auto stored = services_.defaults.string(activeProviderKey_)) {
    activeProvider_ = providerFromRawValue(*stored);
  }
  saveActiveProvider();
  refreshCredentialCache();
  keyChanges_ = services_.notifications.addObserver(kAPIKeyDidChange,
                                                    [this](const runtime::Notification& notification) {
                                                      const auto raw = notification.userInfo.find("provider");
                                                      if (raw == notification.userInfo.end()) return;
                                                      if (auto provider = providerFromRawValue(raw->second))
                                                        rereadAPIKey(*provider);
                                                    });
}

std::string LLMProviderStore::apiKeyAccount(LLMProvider provider) {
  return "llm_api_key_" + std::string{cleanup::rawValue(provider)};
}

void LLMProviderStore::loadConfigs() {
  const std::optional<foundation::UserDefaultsValue> stored = services_.defaults.object(configsKey_);
  if (!stored) return;
  Json document;
  try {
    const auto* data = std::get_if<foundation::UserDefaultsData>(&*stored);
    if (data == nullptr) throw std::invalid_argument("the configurations are not stored as data");
    document =
        foundation::parseJson(std::string_view{reinterpret_cast<const char*>(data->data()), data->size()});
    if (!document.is_object()) throw std::invalid_argument("the configurations are not a JSON object");
  } catch (const std::exception&) {
    unreadableDocument_ = *stored;
    return;
  }
  ConfigMap configs;
  for (const auto& [name, value] : document.items()) {
    const std::optional<LLMProvider> provider = providerFromRawValue(name);
    if (!provider) continue;
    try {
      configs[*provider] =
          foundation::decodeJsonValue<ProviderConfig>(value, JsonCodingOptions::referenceDate());
    } catch (const std::exception&) {
      undecodedEntries_[name] = value;
    }
  }
  configs_ = std::move(configs);
}

void LLMProviderStore::saveConfigs() {
  const ConfigMap configs = configs_.get();
  std::string text;
  try {
    Json document = Json::object();
    for (const auto& [provider, config] : configs) {
      document[std::string{cleanup::rawValue(provider)}] =
          foundation::encodeJsonValue(config, JsonCodingOptions::referenceDate());
    }
    for (auto entry = undecodedEntries_.begin(); entry != undecodedEntries_.end();) {
      if (document.contains(entry->first)) {
        entry = undecodedEntries_.erase(entry);
      } else {
        document[entry->first] = entry->second;
        ++entry;
      }
    }
    text = foundation::writeJson(document);
  } catch (const std::exception&) {
    return;  // the previous document stays
  }
  if (unreadableDocument_) {
    services_.defaults.setObject(unreadableConfigsKey(), *std::exchange(unreadableDocument_, std::nullopt));
  }
  services_.defaults.setData(configsKey_, foundation::UserDefaultsData(text.begin(), text.end()));
}

void LLMProviderStore::setConfigs(ConfigMap configs) {
  configs_ = std::move(configs);
  saveConfigs();
}

void LLMProviderStore::setActiveProvider(std::optional<LLMProvider> provider) {
  activeProvider_ = provider;
  saveActiveProvider();
}

void LLMProviderStore::saveActiveProvider() {
  if (const auto provider = activeProvider_.get()) {
    services_.defaults.setString(activeProviderKey_, std::string{cleanup::rawValue(*provider)});
  } else {
    services_.defaults.remove(activeProviderKey_);
  }
}

foundation::CredentialState LLMProviderStore::readAPIKey(LLMProvider provider) {
  return services_.credentials.load(apiKeyAccount(provider));
}

void LLMProviderStore::rereadAPIKey(LLMProvider provider) {
  if (services_.keyring != nullptr) {
    readAPIKeyOffMain(provider);
  } else {
    credentialCache_.insert_or_assign(provider, readAPIKey(provider));
  }
}

void LLMProviderStore::readAPIKeyOffMain(LLMProvider provider) {
  const std::uint64_t read = ++keyReadsAskedFor_[provider];
  services_.keyring->post([self = std::weak_ptr<LLMProviderStore*>(self_),
                           &credentials = services_.credentials, &main = services_.main, provider, read] {
    auto state = credentials.load(apiKeyAccount(provider));
    main.post([self, provider, read, state = std::move(state)] {
      const auto alive = self.lock();
      if (!alive) return;
      LLMProviderStore& store = **alive;
      auto& finished = store.keyReadsFinished_[provider];
      finished = std::max(finished, read);
      if (read != store.keyReadsAskedFor_[provider]) return;  // a later read is under way
      const auto cached = store.credentialCache_.find(provider);
      if (cached != store.credentialCache_.end() && cached->second == state) return;
      store.credentialCache_.insert_or_assign(provider, state);
      store.services_.notifications.post(runtime::Notification{
          kAPIKeyDidLoad, &store, {{"provider", std::string{cleanup::rawValue(provider)}}}});
    });
  });
}

foundation::CredentialState LLMProviderStore::apiKey(LLMProvider provider) {
  const auto cached = credentialCache_.find(provider);
  if (cached != credentialCache_.end() && !cached->second.isUnavailable()) return cached->second;
  if (services_.keyring == nullptr) {
    return credentialCache_.insert_or_assign(provider, readAPIKey(provider)).first->second;
  }
  if (keyReadsAskedFor_[provider] == keyReadsFinished_[provider]) readAPIKeyOffMain(provider);
  if (cached != credentialCache_.end()) return cached->second;
  return foundation::CredentialState::unavailable(foundation::credential_status::kTimedOut);
}

std::vector<std::string> LLMProviderStore::knownAPIKeys() const {
  std::vector<std::string> keys;
  for (const auto& [provider, state] : credentialCache_)
    if (auto key = state.secret()) keys.push_back(std::move(*key));
  return keys;
}

void LLMProviderStore::saveAPIKey(LLMProvider provider, std::string_view key) {
  // A pasted key often carries a line break, which would break the request's headers.
  services_.credentials.save(foundation::trimmed(key), apiKeyAccount(provider));
  services_.notifications.post(runtime::Notification{
      kAPIKeyDidChange, this, {{"provider", std::string{cleanup::rawValue(provider)}}}});
}

void LLMProviderStore::removeAPIKey(LLMProvider provider) {
  services_.credentials.remove(apiKeyAccount(provider));
  services_.notifications.post(runtime::Notification{
      kAPIKeyDidChange, this, {{"provider", std::string{cleanup::rawValue(provider)}}}});
}

void LLMProviderStore::refreshCredentialCache() {
  for (LLMProvider provider : kAllProviders) rereadAPIKey(provider);
}

bool LLMProviderStore::isProviderReady(LLMProvider provider) {
  switch (provider) {
    case LLMProvider::managedLocal: {
      const ConfigMap configs = configs_.get();
      const auto config = configs.find(LLMProvider::managedLocal);
      if (config == configs.end() || !config->second.managedLocal) return false;
      const ManagedLocalRuntimeConfig& runtime = *config->second.managedLocal;
      return runtime.activeAssetVersion.has_value() &&
             runtime.installState.phase != WendleLocalInstallPhase::failed;
    }
    case LLMProvider::ollama:
    case LLMProvider::lmstudio:
      return true;
    default:
      return !needsAPIKey(provider) || apiKey(provider).isSaved();
  }
}

bool LLMProviderStore::needsAPIKey(LLMProvider provider) const {
  if (isLocal(provider)) return false;
  if (provider != LLMProvider::custom) return true;
  const ConfigMap configs = configs_.get();
  const auto config = configs.find(provider);
  if (config == configs.end()) return true;
  const auto url = foundation::UrlComponents::parse(config->second.baseURL);
  return !url || !url->host || !foundation::isLoopbackHost(*url->host);
}

std::optional<std::string> LLMProviderStore::setupGap(LLMProvider provider) {
  const ConfigMap configs = configs_.get();
  const auto config = configs.find(provider);
  if (config == configs.end() || config->second.baseURL.empty())
    return "Enter the provider's base URL first.";
  if (config->second.selectedModel.empty()) return "Enter a model first.";
  if (needsAPIKey(provider) && !apiKey(provider).isSaved()) return "Save an API key first.";
  return std::nullopt;
}

namespace {

// "host:port" of an address, lower-cased; the port as written (none when absent).
std::string plainHTTPHostEntry(std::string_view url) {
  const auto parts = foundation::UrlComponents::parse(url);
  if (!parts || !parts->host) return {};
  return foundation::lowercased(*parts->host) + ":" + parts->port.value_or("");
}

}  // namespace

bool LLMProviderStore::isPlainHTTPAllowed(std::string_view baseURL) const {
  if (!foundation::isUnencryptedRemoteURL(baseURL)) return false;
  const auto hosts = services_.defaults.stringArray(plainHTTPHostsKey_).value_or(std::vector<std::string>{});
  return std::find(hosts.begin(), hosts.end(), plainHTTPHostEntry(baseURL)) != hosts.end();
}

void LLMProviderStore::setPlainHTTPAllowed(std::string_view baseURL, bool allowed) {
  if (!foundation::isUnencryptedRemoteURL(baseURL)) return;
  auto hosts = services_.defaults.stringArray(plainHTTPHostsKey_).value_or(std::vector<std::string>{});
  const std::string host = plainHTTPHostEntry(baseURL);
  std::erase(hosts, host);
  if (allowed) hosts.push_back(host);
  services_.defaults.setStringArray(plainHTTPHostsKey_, std::move(hosts));
}

std::optional<LLMPostProcessor::Config> LLMProviderStore::activeProcessorConfig(double timeoutSeconds) {
  const std::optional<LLMProvider> provider = activeProvider_.get();
  if (!provider || !isProviderReady(*provider)) return std::nullopt;
  const ConfigMap configs = configs_.get();
  const auto config = configs.find(*provider);
  // The managed local formatter builds its own request configuration.
  if (config == configs.end() || *provider == LLMProvider::managedLocal) return std::nullopt;
  if (config->second.selectedModel.empty()) return std::nullopt;
  return LLMPostProcessor::Config{config->second.baseURL,
                                  apiKey(*provider).secret().value_or(""),
                                  config->second.selectedModel,
                                  timeoutSeconds,
                                  apiFormat(*provider),
                                  std::string{authHeaderPrefix(*provider)},
                                  provider,
                                  isPlainHTTPAllowed(config->second.baseURL)};
}

void LLMProviderStore::editConfig(LLMProvider provider, const std::function<void(ProviderConfig&)>& change) {
  ConfigMap configs = configs_.get();
  change(configs.at(provider));
  setConfigs(std::move(configs));
}

void LLMProviderStore::ensureConfig(LLMProvider provider) {
  ConfigMap configs = configs_.get();
  const auto existing = configs.find(provider);
  if (existing == configs.end()) {
    configs[provider] = freshConfig(provider);
    setConfigs(std::move(configs));
  } else if (existing->second.runtimeKind != runtimeKind(provider)) {
    editConfig(provider, [&](ProviderConfig& config) { config.runtimeKind = runtimeKind(provider); });
  }
  if (provider != LLMProvider::managedLocal || configs_.get().at(provider).managedLocal) return;
  const ManagedLocalRuntimeConfig runtime;
  editConfig(provider, [&](ProviderConfig& config) { config.managedLocal = runtime; });
  editConfig(provider, [&](ProviderConfig& config) { config.baseURL = runtime.baseURLString(); });
  editConfig(provider, [&](ProviderConfig& config) { config.selectedModel = runtime.selectedProfileID; });
}

void LLMProviderStore::markVerified(LLMProvider provider) {
  ensureConfig(provider);
  const foundation::WallTime now = services_.clock.now();
  editConfig(provider, [&](ProviderConfig& config) { config.lastVerified = now; });
  editConfig(provider, [&](ProviderConfig& config) { config.lastError.reset(); });
}

void LLMProviderStore::setLastError(LLMProvider provider, std::optional<std::string> error) {
  ensureConfig(provider);
  // A provider's error text can quote the key it refused; the stored text keeps none.
  if (error) error = foundation::withoutSecrets(*error);
  editConfig(provider, [&](ProviderConfig& config) { config.lastError = std::move(error); });
}

ManagedLocalRuntimeConfig LLMProviderStore::managedLocalRuntimeConfig() {
  // Reading never writes: an entry that did not decode stays stored as it was until the
  // user changes this provider's settings.
  const ConfigMap configs = configs_.get();
  const auto config = configs.find(LLMProvider::managedLocal);
  if (config == configs.end()) return ManagedLocalRuntimeConfig{};
  return config->second.managedLocal.value_or(ManagedLocalRuntimeConfig{});
}

void LLMProviderStore::editManagedLocal(const std::function<void(ManagedLocalRuntimeConfig&)>& change) {
  constexpr LLMProvider kLocal = LLMProvider::managedLocal;
  ensureConfig(kLocal);
  ManagedLocalRuntimeConfig runtime =
      configs_.get().at(kLocal).managedLocal.value_or(ManagedLocalRuntimeConfig{});
  change(runtime);
  editConfig(kLocal, [&](ProviderConfig& config) { config.managedLocal = runtime; });
  editConfig(kLocal, [&](ProviderConfig& config) { config.runtimeKind = LLMRuntimeKind::managedLlamaCpp; });
  editConfig(kLocal, [&](ProviderConfig& config) { config.baseURL = runtime.baseURLString(); });
  editConfig(kLocal, [&](ProviderConfig& config) { config.selectedModel = runtime.selectedProfileID; });
}

void LLMProviderStore::updateManagedLocalRuntimeConfig(
    const std::function<void(ManagedLocalRuntimeConfig&)>& change) {
  editManagedLocal(change);
}

void LLMProviderStore::resetManagedLocalRuntimeState() {
  editManagedLocal([](ManagedLocalRuntimeConfig& runtime) {
    runtime.daemonState = ManagedLocalDaemonState::stopped;
    runtime.daemonPort = kDefaultManagedLocalPort;
    runtime.lastHealthCheck.reset();
    runtime.lastLaunchDurationMs.reset();
    runtime.runtimeSessionID.reset();
    runtime.runtimePid.reset();
    runtime.runtimeLockPath.reset();
    runtime.latencySamples = {};
    runtime.restartCount = 0;
  });
}

void LLMProviderStore::markManagedLocalDaemonStopped() {
  editManagedLocal([](ManagedLocalRuntimeConfig& runtime) {
    runtime.daemonState = ManagedLocalDaemonState::stopped;
    runtime.daemonPort = kDefaultManagedLocalPort;
    runtime.lastLaunchError.reset();
    runtime.runtimeSessionID.reset();
    runtime.runtimePid.reset();
    runtime.runtimeLockPath.reset();
  });
}

}  // namespace tavrin::formatting
