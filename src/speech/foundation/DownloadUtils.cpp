#include "speech/foundation/DownloadUtils.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "foundation/AppDirectories.h"
#include "foundation/RandomSource.h"
#include "foundation/Sha256.h"
#include "foundation/Uuid.h"
#include "runtime/Cancellation.h"
#include "speech/foundation/ModelFolderFiles.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/ModelRegistry.h"
#include "speech/foundation/RepoListing.h"
#include "speech/foundation/SystemInfo.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::foundation {
namespace {

namespace fs = std::filesystem;
constexpr const char* kPartialPrefix = ".download-";
constexpr const char* kPartialSuffix = ".part";

// Percent-encodes a listed path for a URL, keeping its slashes.
std::string encodePath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return encoded;
}

// Leftovers of transfers that were interrupted before they could be renamed.
void removePartialFiles(const fs::path& folder) {
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error)) {
    const std::string name = item.path().filename().string();
    if (name.starts_with(kPartialPrefix) && name.ends_with(kPartialSuffix)) fs::remove(item.path(), error);
  }
}

fs::path partialFile(const fs::path& folder) {
  const auto id = tavrin::foundation::Uuid::random(tavrin::foundation::SystemRandomSource::shared());
  return folder / (kPartialPrefix + id.uuidString() + kPartialSuffix);
}

void waitUnlessStopped(std::chrono::duration<double> delay, std::stop_token stop) {
  std::mutex lock;
  std::condition_variable_any wake;
  std::unique_lock guard(lock);
  wake.wait_for(guard, stop, delay, [] { return false; });
}

constexpr const char* kEmptyFileSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Creates the folders between `root` and `relative` below it, one at a time, so
// that none is created or entered through a symbolic link; the folder reached
// is checked once more on its resolved path.
void createFolderInside(const fs::path& root, const fs::path& relative, const std::string& listedPath) {
  fs::path folder = root;
  for (const auto& part : relative) {
    folder /= part;
    const auto status = fs::symlink_status(folder);
    if (fs::is_symlink(status)) throw HuggingFaceDownloadException::unsafePath(listedPath);
    if (!fs::exists(status)) fs::create_directory(folder);
  }
  const fs::path resolvedRoot = fs::canonical(root);
  const fs::path resolved = fs::canonical(folder);
  const auto rootEnd =
      std::mismatch(resolvedRoot.begin(), resolvedRoot.end(), resolved.begin(), resolved.end()).first;
  if (rootEnd != resolvedRoot.end()) throw HuggingFaceDownloadException::unsafePath(listedPath);
}

}  // namespace

struct DownloadUtils::Listed {
  std::string path;
  int64_t size = 0;
  std::optional<std::string> sha256;
};

// One repository's listing walk and what it found so far.
struct DownloadUtils::Walk {
  Repo repo;
  std::vector<std::string> prefixes;
  std::set<std::string> required;
  const ProgressHandler& progress;
  std::vector<Listed> files;
  int64_t totalBytes = 0;
  int entries = 0;
  int requests = 0;

  std::string name() const { return std::string(remotePath(repo)); }
};

std::optional<double> DownloadUtils::RepoDownloadProgress::fractionCompleted() const {
  if (totalBytes <= 0) return std::nullopt;
  return std::clamp(static_cast<double>(completedBytes) / static_cast<double>(totalBytes), 0.0, 1.0);
}

DownloadUtils::DownloadUtils(ModelHubTransport& transport, std::stop_token stop)
    : DownloadUtils(
          transport, [stop](std::chrono::duration<double> delay) { waitUnlessStopped(delay, stop); }, stop) {}

DownloadUtils::DownloadUtils(ModelHubTransport& transport, Sleep sleep, std::stop_token stop)
    : transport_(transport), sleep_(std::move(sleep)), stop_(std::move(stop)) {}

void DownloadUtils::throwIfStopped() const {
  if (stop_.stop_requested()) throw tavrin::runtime::CancellationError();
}

fs::path DownloadUtils::defaultModelsDirectory() {
  return tavrin::foundation::xdgDataHome() / "Vocalframe" / "Models";
}

std::optional<std::string> DownloadUtils::huggingFaceToken() {
  for (const char* name : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN"}) {
    if (const char* value = std::getenv(name)) return std::string(value);
  }
  return std::nullopt;
}

bool DownloadUtils::isRetryable(const std::exception& error) {
  if (const auto* transport = dynamic_cast<const TransportError*>(&error)) {
    return transport->kind() != TransportErrorKind::other;
  }
  if (const auto* download = dynamic_cast<const HuggingFaceDownloadException*>(&error)) {
    // A short or altered transfer is retried like a dropped connection.
    return download->code() == HuggingFaceDownloadError::rateLimited ||
           download->code() == HuggingFaceDownloadError::transferMismatch;
  }
  return false;
}

void DownloadUtils::clearCache(Repo repo, const fs::path& directory) {
  std::error_code ignored;
  fs::remove_all(directory / folderName(repo), ignored);
}

HttpHeaders DownloadUtils::headers() const {
  if (auto token = huggingFaceToken()) return {{"Authorization", "Bearer " + *token}};
  return {};
}

template <typename Attempt>
auto DownloadUtils::withRetry(int maxAttempts, double initialDelay,
                              const std::function<std::string(int)>& label, Attempt&& attempt,
                              bool retryEverything) {
  for (int a = 1;; ++a) {
    throwIfStopped();
    try {
      return attempt();
    } catch (const std::exception& error) {
      // A transfer that a stop ended says so, whatever error it ended with.
      throwIfStopped();
      if (a >= maxAttempts || !(retryEverything || isRetryable(error))) throw;
      const double delay = initialDelay * std::pow(2.0, a - 1);
      logger_.warning(label(a) + " failed: " + error.what() + ". Retrying in " + fixedDecimals(delay, 1) +
                      "s.");
      sleep_(std::chrono::duration<double>(delay));
    }
  }
}

std::string DownloadUtils::fetchDataWithRetry(const std::string& url, int maxAttempts, double initialDelay) {
  const HttpHeaders requestHeaders = headers();
  return withRetry(
      maxAttempts, initialDelay, [](int a) { return "Directory listing attempt " + std::to_string(a); },
      [&]() -> std::string {
        HubResponse response = transport_.fetch(url, requestHeaders, kRequestTimeout, stop_);
        if (response.statusCode < 0) throw HuggingFaceDownloadException::invalidResponse();
        if (response.statusCode == 429 || response.statusCode == 503) {
          throw HuggingFaceDownloadException::rateLimited(response.statusCode,
                                                          "Rate limited while listing files");
        }
        if (response.statusCode < 200 || response.statusCode > 299)
          throw HuggingFaceDownloadException::invalidResponse();
        return std::move(response.body);
      });
}

HubResponse DownloadUtils::fetchData(const std::string& url) {
  return transport_.fetch(url, headers(), kRequestTimeout, stop_);
}

std::string DownloadUtils::fetchDataRetryingAll(const std::string& url, const std::string& label,
                                                int maxAttempts, double initialDelay) {
  const HttpHeaders requestHeaders = headers();
  return withRetry(
      maxAttempts, initialDelay,
      [&](int a) { return "Download attempt " + std::to_string(a) + " for " + label; },
      [&]() -> std::string {
        HubResponse response = transport_.fetch(url, requestHeaders, kRequestTimeout, stop_);
        if (response.statusCode == 429 || response.statusCode == 503) {
          throw HuggingFaceDownloadException::rateLimited(response.statusCode,
                                                          "HTTP " + std::to_string(response.statusCode));
        }
        if (response.statusCode < 200 || response.statusCode > 299)
          throw HuggingFaceDownloadException::invalidResponse();
        return std::move(response.body);
      },
      true);
}

void DownloadUtils::downloadFileWithRetry(const std::string& url, const std::string& repoPath,
                                          int64_t expectedSize,
                                          const std::optional<std::string>& expectedSha256,
                                          const fs::path& destination, int maxAttempts, double initialDelay,
                                          bool authorize) {
  const HttpHeaders requestHeaders = authorize ? headers() : HttpHeaders{};
  withRetry(
      maxAttempts, initialDelay,
      [&](int a) { return "Download attempt " + std::to_string(a) + " for " + repoPath; },
      [&] {
        // Never more than the listing promised: a hostile server cannot fill the disk.
        int status = 0;
        try {
          status = transport_.download(url, requestHeaders, kRequestTimeout, destination,
                                       static_cast<std::size_t>(expectedSize), stop_);
        } catch (const TransportError& error) {
          if (error.kind() != TransportErrorKind::bodyTooLarge) throw;
          throw HuggingFaceDownloadException::transferMismatch(
              repoPath, "more than the " + std::to_string(expectedSize) + " bytes listed");
        }
        if (status < 0) throw HuggingFaceDownloadException::invalidResponse();
        if (status == 429 || status == 503) {
          throw HuggingFaceDownloadException::rateLimited(status,
                                                          "Rate limited while downloading " + repoPath);
        }
        if (status < 200 || status > 299) {
          throw HuggingFaceDownloadException::downloadFailed(repoPath,
                                                             "HTTP status " + std::to_string(status));
        }
        std::error_code error;
        const auto received = static_cast<int64_t>(fs::file_size(destination, error));
        if (error || received != expectedSize) {
          throw HuggingFaceDownloadException::transferMismatch(
              repoPath, "received " + std::to_string(error ? 0 : received) + " of " +
                            std::to_string(expectedSize) + " bytes");
        }
        if (expectedSha256 && tavrin::foundation::sha256HexOfFile(destination) != *expectedSha256) {
          throw HuggingFaceDownloadException::transferMismatch(repoPath,
                                                               "content hash differs from the listing");
        }
        return 0;
      });
}

void DownloadUtils::listRepoFiles(const std::string& folder, Walk& walk, int depth) {
  // A listing that names folders without end would keep us listing forever.
  if (depth > kMaxListingDepth) throw HuggingFaceDownloadException::invalidResponse();
  if (++walk.requests > kMaxListingRequests) {
    throw HuggingFaceDownloadException::listingTooLarge(
        walk.name(), "needs more than " + std::to_string(kMaxListingRequests) + " listing requests");
  }
  const std::string path = folder.empty() ? "tree/main" : "tree/main/" + encodePath(folder);
  const std::string url = ModelRegistry::apiModelsURL(walk.name(), path);
  const std::string body = fetchDataWithRetry(url, kMaxAttempts, kInitialDelaySeconds);
  std::vector<RepoListing::Entry> entries;
  try {
    entries = RepoListing::parse(body);
  } catch (const std::exception&) {
    throw HuggingFaceDownloadException::invalidResponse();
  }
  walk.entries += static_cast<int>(std::min<std::size_t>(entries.size(), kMaxListedEntries + 1));
  if (walk.entries > kMaxListedEntries) {
    throw HuggingFaceDownloadException::listingTooLarge(
        walk.name(), "holds more than " + std::to_string(kMaxListedEntries) + " entries");
  }
  if (walk.progress) {
    walk.progress({RepoDownloadProgress::Phase::listing, 0, static_cast<int>(walk.files.size()), 0,
                   walk.totalBytes, folder.empty() ? std::nullopt : std::optional(folder), false});
  }
  const auto sub = subPath(walk.repo);
  for (const auto& entry : entries) {
    // Only what lies below the folder listed belongs to it.
    if (!folder.empty() && !entry.path.starts_with(folder + "/")) continue;
    const bool wanted = entry.type == "directory"
                            ? RepoListing::shouldDescend(entry.path, sub, walk.prefixes)
                            : RepoListing::shouldSelect(entry.path, sub, walk.prefixes, walk.required);
    if (!wanted) continue;
    if (!RepoListing::isSafe(entry.path)) throw HuggingFaceDownloadException::unsafePath(entry.path);
    if (entry.type == "directory") {
      listRepoFiles(entry.path, walk, depth + 1);
      continue;
    }
    const bool emptyAsListed = entry.size == 0 && entry.sha256.value_or(kEmptyFileSha256) == kEmptyFileSha256;
    if (!emptyAsListed && (entry.size <= 0 || entry.size >= kFileSizeLimit))
      throw HuggingFaceDownloadException::invalidFileSize(entry.path, entry.size);
    if (walk.totalBytes > std::numeric_limits<int64_t>::max() - entry.size) {
      throw HuggingFaceDownloadException::listingTooLarge(walk.name(),
                                                          "lists more bytes than can be counted");
    }
    walk.totalBytes += entry.size;
    walk.files.push_back({entry.path, entry.size, entry.sha256});
  }
}

DownloadUtils::RepoDownloadSummary DownloadUtils::downloadRepo(Repo repo, const fs::path& directory,
                                                               const std::optional<std::string>& variant,
                                                               const ProgressHandler& progress) {
  logger_.info("Downloading " + std::string(folderName(repo)) + " from HuggingFace...");
  const auto sub = subPath(repo);
  return walkAndTransfer(repo, sub ? std::string(*sub) : std::string(), directory / folderName(repo),
                         ModelNames::getRequiredModelNames(repo, variant), progress, true);
}

DownloadUtils::RepoDownloadSummary DownloadUtils::downloadFolder(Repo repo, const std::string& folder,
                                                                 const fs::path& directory) {
  logger_.info("Downloading " + folder + " of " + std::string(folderName(repo)) + " from HuggingFace...");
  const auto sub = subPath(repo);
  return walkAndTransfer(repo, sub ? std::string(*sub) + "/" + folder : folder, directory, {folder}, nullptr,
                         false);
}

DownloadUtils::RepoDownloadSummary DownloadUtils::walkAndTransfer(Repo repo, const std::string& listedFolder,
                                                                  const fs::path& root,
                                                                  const std::set<std::string>& required,
                                                                  const ProgressHandler& progress,
                                                                  bool authorizeFiles) {
  try {
    fs::create_directories(root);
    removePartialFiles(root);
    Walk walk{repo, RepoListing::requiredPrefixes(subPath(repo), required), required, progress, {}, 0, 0, 0};
    listRepoFiles(listedFolder, walk, 0);
    return transferFiles(repo, root, walk.files, required, progress, authorizeFiles);
  } catch (const fs::filesystem_error& error) {
    // A listing can name files where folders must go (and the reverse): every such failure is the download's.
    throw HuggingFaceDownloadException::downloadFailed(std::string(remotePath(repo)), error.what());
  }
}

DownloadUtils::RepoDownloadSummary DownloadUtils::transferFiles(Repo repo, const fs::path& repoFolder,
                                                                const std::vector<Listed>& files,
                                                                const std::set<std::string>& required,
                                                                const ProgressHandler& progress,
                                                                bool authorizeFiles) {
  const int count = static_cast<int>(files.size());
  logger_.info("Found " + std::to_string(count) + " files to download");
  const auto sub = subPath(repo);
  auto destinationOf = [&](const Listed& file) {
    const auto relative = RepoListing::relativePath(file.path, sub);
    if (!relative) throw HuggingFaceDownloadException::unsafePath(file.path);
    return repoFolder / *relative;
  };
  auto alreadyThere = [](const fs::path& destination, int64_t size) {
    std::error_code error;
    const bool present = fs::is_regular_file(destination, error);
    return present && static_cast<int64_t>(fs::file_size(destination, error)) == size && !error;
  };

  RepoDownloadSummary summary;
  summary.totalFiles = count;
  uint64_t toFetch = 0;
  for (const auto& file : files) {
    summary.totalBytes += file.size;
    if (!alreadyThere(destinationOf(file), file.size)) toFetch += static_cast<uint64_t>(file.size);
  }
  // Checked before the first byte arrives: a listing must not fill the disk.
  const uint64_t available = fs::space(repoFolder).available;
  if (toFetch > 0 && (available < kFreeSpaceMarginBytes || toFetch > available - kFreeSpaceMarginBytes))
    throw HuggingFaceDownloadException::insufficientSpace(std::string(remotePath(repo)), toFetch, available);

  RepoDownloadProgress state{
      RepoDownloadProgress::Phase::listing, 0, count, 0, summary.totalBytes, std::nullopt, false};
  if (progress) progress(state);
  state.phase = RepoDownloadProgress::Phase::downloading;

  for (int i = 0; i < count; ++i) {
    throwIfStopped();
    const Listed& file = files[static_cast<std::size_t>(i)];
    const fs::path destination = destinationOf(file);
    state.completedFiles = i + 1;
    state.currentPath = file.path;

    if (alreadyThere(destination, file.size)) {
      ++summary.skippedFiles;
      summary.completedBytes += file.size;
      summary.reusedCachedFiles = state.reusedCachedFiles = true;
      state.completedBytes = summary.completedBytes;
      if (progress) progress(state);
      continue;
    }
    createFolderInside(repoFolder, destination.parent_path().lexically_relative(repoFolder), file.path);
    // A link at the destination is never written through nor silently replaced.
    if (fs::is_symlink(fs::symlink_status(destination)))
      throw HuggingFaceDownloadException::unsafePath(file.path);
    if (file.size == 0) {
      createEmptyFileNoFollow(destination);
      ++summary.downloadedFiles;
      if (progress) progress(state);
      continue;
    }
    const std::string url =
        ModelRegistry::resolveModelURL(std::string(remotePath(repo)), encodePath(file.path));
    // Into a temporary name inside the repository folder, then renamed into place.
    const fs::path partial = partialFile(repoFolder);
    try {
      downloadFileWithRetry(url, file.path, file.size, file.sha256, partial, kMaxAttempts,
                            kInitialDelaySeconds, authorizeFiles);
      fs::rename(partial, destination);
    } catch (...) {
      std::error_code error;
      fs::remove(partial, error);
      throw;
    }
    ++summary.downloadedFiles;
    summary.downloadedBytes += file.size;
    summary.completedBytes += file.size;
    state.completedBytes = summary.completedBytes;
    if (progress) progress(state);
    if ((i + 1) % 10 == 0 || i + 1 == count) {
      logger_.info("Downloaded " + std::to_string(i + 1) + "/" + std::to_string(count) + " files");
    }
  }
  for (const auto& name : required) {
    if (!fs::exists(repoFolder / name)) throw HuggingFaceDownloadException::modelNotFound(name);
  }
  logger_.info("Downloaded all required models for " + std::string(folderName(repo)));
  return summary;
}

}  // namespace vocalframe::foundation
