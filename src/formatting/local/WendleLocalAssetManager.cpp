#include "formatting/local/WendleLocalAssetManager.h"

#include <algorithm>

#include "formatting/local/LocalFormatterFiles.h"
#include "formatting/local/ManagedLocalLayout.h"
#include "foundation/AtomicFile.h"
#include "foundation/JsonCoding.h"
#include "foundation/RandomSource.h"
#include "foundation/Sha256.h"
#include "foundation/UrlComponents.h"
#include "foundation/Uuid.h"
#include "runtime/Cancellation.h"

namespace tavrin::formatting {
namespace {

namespace fs = std::filesystem;
namespace layout = managed_local_layout;
using AssetError = WendleLocalAssetManager::AssetError;

struct Manifest {
  WendleLocalAssetDescriptor recommended;
  TAVRIN_JSON_FIELDS(Manifest, recommended)
};

template <class T>
void writeRecord(const fs::path& path, const T& record) {
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  try {
    foundation::writeFileAtomically(
        path, foundation::encodeJson(record, foundation::JsonCodingOptions::referenceDate()));
  } catch (const std::exception&) {
    // The earlier file stays whole; the caller goes on with the record it holds.
  }
}

void writeInstalledAssetRecord(const WendleLocalInstalledAsset& asset) {
  std::error_code ignored;
  fs::create_directories(fs::path(asset.modelURLString).parent_path(), ignored);
  writeRecord(layout::assetRecordFile(asset.assetVersion), asset);
}

bool parsesAsURL(const std::string& text) {
  const auto url = foundation::UrlComponents::parse(text);
  return url && url->scheme && url->host && !url->host->empty();
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

WendleLocalDownloadProgress progressOf(const foundation::DownloadProgress& progress) {
  WendleLocalDownloadProgress reported;
  reported.completedBytes = static_cast<std::int64_t>(progress.completedBytes);
  if (progress.totalBytes && *progress.totalBytes >= 1) {
    reported.totalBytes = static_cast<std::int64_t>(*progress.totalBytes);
    reported.fractionCompleted =
        static_cast<double>(progress.completedBytes) / static_cast<double>(*progress.totalBytes);
  }
  return reported;
}

AssetError downloadError(const foundation::HttpError& error, std::int64_t declaredBytes) {
  using foundation::HttpErrorKind;
  if (error.kind() == HttpErrorKind::responseTooLarge)
    return AssetError::downloadFailed("The host sent more than the " + std::to_string(declaredBytes) +
                                      " bytes it declared.");
  if (error.kind() == HttpErrorKind::timedOut)
    return AssetError::downloadFailed("The download of " + std::to_string(declaredBytes) +
                                      " bytes did not finish in time.");
  if (error.kind() == HttpErrorKind::redirectRefused ||
      (error.kind() == HttpErrorKind::transport &&
       error.transportFailure() == foundation::TransportFailure::badAddress)) {
    return AssetError::invalidDownloadURL();
  }
  if (error.kind() == HttpErrorKind::httpStatus)
    return AssetError::downloadFailed("HTTP " + std::to_string(error.status()));
  return AssetError::downloadFailed(error.description());
}

// Marks a staging file as written by this process for as long as it lives.
class StagingClaim {
 public:
  StagingClaim(std::set<std::string>& inUse, std::string name) : inUse_(inUse), name_(std::move(name)) {
    inUse_.insert(name_);
  }
  ~StagingClaim() { inUse_.erase(name_); }
  StagingClaim(const StagingClaim&) = delete;
  StagingClaim& operator=(const StagingClaim&) = delete;

 private:
  std::set<std::string>& inUse_;
  std::string name_;
};

}  // namespace

AssetError AssetError::downloadFailed(const std::string& message) {
  return AssetError(Code::downloadFailed, "Tavrin Local download failed. " + message);
}
AssetError AssetError::fileSizeMismatch(std::int64_t expected, std::int64_t actual) {
  return AssetError(Code::fileSizeMismatch, "Downloaded model size mismatch. Expected " +
                                                std::to_string(expected) + " bytes, got " +
                                                std::to_string(actual) + ".");
}
AssetError AssetError::invalidDownloadURL() {
  return AssetError(Code::invalidDownloadURL, "Tavrin Local download URL is invalid.");
}
AssetError AssetError::noModelHost() {
  return AssetError(Code::invalidDownloadURL,
                    "Tavrin Local has no model host to download its model from: name one (an https address) "
                    "under " +
                        std::string(kModelHostInfoKey) + " in the application configuration file.");
}
AssetError AssetError::invalidManifest() {
  return AssetError(Code::invalidManifest, "Tavrin Local update manifest is invalid.");
}
AssetError AssetError::checksumMismatch() {
  return AssetError(Code::checksumMismatch,
                    "Downloaded model checksum did not match the expected asset hash.");
}

WendleLocalAssetManager::WendleLocalAssetManager(runtime::Executor& background,
                                                 foundation::HttpClient& session, LocalModelFileSystem& files,
                                                 Timeouts timeouts)
    : queue_(background), session_(session), files_(files), timeouts_(timeouts) {}

WendleLocalInstallationRecord WendleLocalAssetManager::migrateInstallationRecord(
    const ManagedLocalRuntimeConfig& config, const ManagedLocalModelProfile& defaultProfile) const {
  const auto profile = ManagedLocalModelProfile::builtIn(config.selectedProfileID);
  const std::string resolvedID = profile ? profile->id : defaultProfile.id;
  const auto now = queue_.clock().now();
  auto legacy =
      config.activeAssetVersion ? config.activeAssetVersion : config.installState.installedAssetVersion;
  std::error_code error;
  if (legacy && !(isSafeAssetVersion(*legacy) && fs::exists(layout::modelFile(*legacy), error)))
    legacy.reset();

  WendleLocalInstallationRecord record;
  record.activeAssetVersion = legacy;
  record.lastKnownGoodAssetVersion = legacy;
  if (legacy) record.lastSuccessfulActivationAt = now;
  if (resolvedID != config.selectedProfileID) {
    record.lastActivationFailure = WendleLocalActivationFailure{
        ManagedLocalDegradedReason::staleStateRecovered,
        "Normalized managed-local profile selection after migrating installation state.", now};
  }
  return record;
}

runtime::Task<WendleLocalAssetManager::ResolvedAsset> WendleLocalAssetManager::resolveRecommendedAsset(
    ManagedLocalModelProfile profile) {
  co_await runtime::switchTo(queue_);
  const ResolvedAsset fallback{WendleLocalAssetDescriptor::fallback(profile),
                               WendleLocalManifestSource::embeddedFallback};
  if (!parsesAsURL(profile.manifestURLString)) co_return fallback;
  foundation::HttpRequest request;
  request.url = profile.manifestURLString;
  request.timeout = timeouts_.manifest;
  request.redirects = foundation::RedirectPolicy::httpsOnly;
  std::optional<Manifest> manifest;
  try {
    auto sending = session_.send(request);
    const foundation::HttpResponse response = co_await sending;
    manifest =
        foundation::decodeJson<Manifest>(response.body, foundation::JsonCodingOptions::referenceDate());
  } catch (const runtime::CancellationError&) {
    throw;
  } catch (const std::runtime_error&) {
    co_return fallback;
  }
  // A version that could not name a folder of ours makes the whole manifest unusable.
  if (!isSafeAssetVersion(manifest->recommended.assetVersion)) co_return fallback;
  if (manifest->recommended.compatibleAppVersionRange.containsCurrentAppVersion())
    co_return ResolvedAsset{manifest->recommended, WendleLocalManifestSource::remote};
  co_return ResolvedAsset{fallback.asset, WendleLocalManifestSource::remote};
}

bool WendleLocalAssetManager::hasModelHost(const ManagedLocalModelProfile& profile) const {
  return !profile.downloadURLString.empty();
}

std::optional<WendleLocalInstalledAsset> WendleLocalAssetManager::installedAsset(
    const std::string& assetVersion) const {
  if (!isSafeAssetVersion(assetVersion)) return std::nullopt;
  std::error_code error;
  if (auto recorded = readLocalRecord<WendleLocalInstalledAsset>(layout::assetRecordFile(assetVersion))) {
    if (fs::exists(recorded->modelURLString, error)) return recorded;
  }
  const fs::path model = layout::modelFile(assetVersion);
  if (!fs::exists(model, error)) return std::nullopt;
  const auto size = fs::file_size(model, error);
  WendleLocalInstalledAsset rebuilt{.assetVersion = assetVersion,
                                    .displayVersion = assetVersion,
                                    .modelURLString = model.string(),
                                    .sha256 = "",
                                    .bytes = error ? 0 : static_cast<std::int64_t>(size),
                                    .installedAt = creationDateOrNow(model)};
  writeInstalledAssetRecord(rebuilt);
  return rebuilt;
}

runtime::Task<> WendleLocalAssetManager::pruneVersions(std::set<std::string> keep) {
  co_await runtime::switchTo(queue_);
  keep.insert(std::string(layout::kInstallationRecordName));
  keep.insert(std::string(layout::kStagingFolderName));
  std::error_code error;
  fs::directory_iterator entries(layout::formatterRoot(), error);
  if (error) co_return;
  std::vector<fs::path> doomed;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.') || keep.contains(name)) continue;
    if (entry.is_directory(error) && !entry.is_symlink(error)) doomed.push_back(entry.path());
  }
  for (const auto& folder : doomed) fs::remove_all(folder, error);
}

runtime::Task<WendleLocalInstalledAsset> WendleLocalAssetManager::install(
    WendleLocalAssetDescriptor asset, ProgressHandler progress, std::function<void()> onDownloadCompleted,
    std::function<void()> onVerificationStarted) {
  co_await runtime::switchTo(queue_);
  // The version names a folder: one from the network must not reach outside the root.
  if (!isSafeAssetVersion(asset.assetVersion)) throw AssetError::invalidManifest();
  const fs::path target = layout::modelFile(asset.assetVersion);
  if (fs::exists(target)) {
    if (onVerificationStarted) onVerificationStarted();
    try {
      verify(target, asset);
      WendleLocalInstalledAsset installed{asset.assetVersion, asset.displayVersion,
                                          target.string(),    asset.sha256,
                                          asset.bytes,        creationDateOrNow(target)};
      writeInstalledAssetRecord(installed);
      co_return installed;
    } catch (const AssetError&) {
      // A damaged model is repaired by a fresh copy, which replaces it only once checked.
    }
  }
  if (asset.downloadURLString.empty()) throw AssetError::noModelHost();
  if (!isAllowedDownloadURL(asset.downloadURLString)) throw AssetError::invalidDownloadURL();
  fs::create_directories(layout::stagingFolder());
  removeAbandonedStagingFiles();
  checkFreeSpace(asset);
  const std::string stagingName =
      asset.assetVersion + "-" +
      foundation::Uuid::random(foundation::SystemRandomSource::shared()).uuidString() + ".download";
  const StagingClaim claim(stagingInUse_, stagingName);
  const fs::path staging = layout::stagingFolder() / stagingName;
  foundation::HttpRequest request;
  request.url = asset.downloadURLString;
  request.idleTimeout = timeouts_.downloadIdle;
  request.timeout = downloadDeadline(asset.bytes);
  request.maxBodyBytes = static_cast<std::size_t>(std::max<std::int64_t>(asset.bytes, 0));
  request.redirects = foundation::RedirectPolicy::httpsOnly;
  try {
    auto downloading =
        session_.download(request, staging, [progress](const foundation::DownloadProgress& step) {
          if (progress) progress(progressOf(step));
        });
    co_await downloading;
  } catch (const foundation::HttpError& error) {
    throw downloadError(error, asset.bytes);
  }
  if (onDownloadCompleted) onDownloadCompleted();
  if (onVerificationStarted) onVerificationStarted();
  try {
    verify(staging, asset);
  } catch (...) {
    std::error_code ignored;
    fs::remove(staging, ignored);
    throw;
  }
  fs::create_directories(layout::versionFolder(asset.assetVersion));
  fs::rename(staging, target);
  WendleLocalInstalledAsset installed{asset.assetVersion, asset.displayVersion, target.string(),
                                      asset.sha256,       asset.bytes,          queue_.clock().now()};
  writeInstalledAssetRecord(installed);
  co_return installed;
}

std::optional<WendleLocalInstallationRecord> WendleLocalAssetManager::loadInstallationRecord() const {
  return readLocalRecord<WendleLocalInstallationRecord>(layout::installationRecordFile());
}

void WendleLocalAssetManager::saveInstallationRecord(const WendleLocalInstallationRecord& record) {
  writeRecord(layout::installationRecordFile(), record);
}

void WendleLocalAssetManager::removeAbandonedStagingFiles() const {
  std::error_code error;
  fs::directory_iterator entries(layout::stagingFolder(), error);
  if (error) return;
  std::vector<fs::path> abandoned;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    bool inUse = false;
    for (const auto& claimed : stagingInUse_) inUse = inUse || name.starts_with(claimed);
    if (!inUse && entry.is_regular_file(error)) abandoned.push_back(entry.path());
  }
  for (const auto& file : abandoned) fs::remove(file, error);
}

void WendleLocalAssetManager::checkFreeSpace(const WendleLocalAssetDescriptor& asset) const {
  const auto available = files_.availableBytes(layout::stagingFolder());
  if (!available || *available >= asset.bytes) return;
  throw AssetError::downloadFailed("The model needs " + std::to_string(asset.bytes) +
                                   " bytes, but its disk has " + std::to_string(*available) + " bytes free.");
}

std::chrono::milliseconds WendleLocalAssetManager::downloadDeadline(std::int64_t bytes) const {
  const std::int64_t rate = std::max<std::int64_t>(timeouts_.downloadSlowestBytesPerSecond, 1);
  // Clamped so the product cannot overflow; no disk holds 2^53 bytes.
  const std::int64_t counted = std::clamp<std::int64_t>(bytes, 0, std::int64_t{1} << 53);
  return timeouts_.downloadBase + std::chrono::milliseconds(counted * 1000 / rate);
}

void WendleLocalAssetManager::verify(const fs::path& file, const WendleLocalAssetDescriptor& asset) const {
  const auto size = static_cast<std::int64_t>(fs::file_size(file));
  if (size != asset.bytes) throw AssetError::fileSizeMismatch(asset.bytes, size);
  std::string digest;
  try {
    digest = foundation::sha256HexOfFile(file);
  } catch (const fs::filesystem_error&) {
    throw AssetError::checksumMismatch();
  }
  if (!equalIgnoringCase(digest, asset.sha256)) throw AssetError::checksumMismatch();
}

runtime::WallTime WendleLocalAssetManager::creationDateOrNow(const fs::path& file) const {
  return files_.creationDate(file).value_or(queue_.clock().now());
}

}  // namespace tavrin::formatting
