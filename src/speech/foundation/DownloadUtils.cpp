#include "speech/foundation/DownloadUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "foundation/AppDirectories.h"
#include "foundation/RandomSource.h"
#include "foundation/Sha256.h"
#include "foundation/Uuid.h"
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

}  // namespace

struct DownloadUtils::Listed {
  std::string path;
  int64_t size = 0;
  std::optional<std::string> sha256;
};

std::optional<double> DownloadUtils::RepoDownloadProgress::fractionCompleted() const {
  if (totalBytes <= 0) return std::nullopt;
  return std::clamp(static_cast<double>(completedBytes) / static_cast<double>(totalBytes), 0.0, 1.0);
}

DownloadUtils::DownloadUtils(ModelHubTransport& transport, Sleep sleep)
    : transport_(transport), sleep_(std::move(sleep)) {}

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
    try {
      return attempt();
    } catch (const std::exception& error) {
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
        HubResponse response = transport_.fetch(url, requestHeaders, kRequestTimeout);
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
  return transport_.fetch(url, headers(), kRequestTimeout);
}

std::string DownloadUtils::fetchDataRetryingAll(const std::string& url, const std::string& label,
                                                int maxAttempts, double initialDelay) {
  const HttpHeaders requestHeaders = headers();
  return withRetry(
      maxAttempts, initialDelay,
      [&](int a) { return "Download attempt " + std::to_string(a) + " for " + label; },
      [&]() -> std::string {
        HubResponse response = transport_.fetch(url, requestHeaders, kRequestTimeout);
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
                                          const fs::path& destination, int maxAttempts, double initialDelay) {
  const HttpHeaders requestHeaders = headers();
  withRetry(
      maxAttempts, initialDelay,
      [&](int a) { return "Download attempt " + std::to_string(a) + " for " + repoPath; },
      [&] {
        // Never more than the listing promised: a hostile server cannot fill the disk.
        int status = 0;
        try {
          status = transport_.download(url, requestHeaders, kRequestTimeout, destination,
                                       static_cast<std::size_t>(expectedSize));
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

void DownloadUtils::listRepoFiles(const std::string& folder, Repo repo,
                                  const std::vector<std::string>& prefixes,
                                  const std::set<std::string>& requiredNames, std::vector<Listed>& result,
                                  int depth) {
  // A listing that names folders without end would keep us listing forever.
  if (depth > kMaxListingDepth) throw HuggingFaceDownloadException::invalidResponse();
  const std::string path = folder.empty() ? "tree/main" : "tree/main/" + encodePath(folder);
  const std::string url = ModelRegistry::apiModelsURL(std::string(remotePath(repo)), path);
  const auto sub = subPath(repo);
  for (const auto& entry : RepoListing::parse(fetchDataWithRetry(url, kMaxAttempts, kInitialDelaySeconds))) {
    // Only what lies below the folder listed belongs to it.
    if (!folder.empty() && !entry.path.starts_with(folder + "/")) continue;
    const bool wanted = entry.type == "directory"
                            ? RepoListing::shouldDescend(entry.path, sub, prefixes)
                            : RepoListing::shouldSelect(entry.path, sub, prefixes, requiredNames);
    if (!wanted) continue;
    if (!RepoListing::isSafe(entry.path)) throw HuggingFaceDownloadException::unsafePath(entry.path);
    if (entry.type == "directory") {
      listRepoFiles(entry.path, repo, prefixes, requiredNames, result, depth + 1);
    } else {
      result.push_back({entry.path, entry.size, entry.sha256});
    }
  }
}

DownloadUtils::RepoDownloadSummary DownloadUtils::downloadRepo(Repo repo, const fs::path& directory,
                                                               const std::optional<std::string>& variant,
                                                               const ProgressHandler& progress) {
  logger_.info("Downloading " + std::string(folderName(repo)) + " from HuggingFace...");
  const fs::path repoFolder = directory / folderName(repo);
  fs::create_directories(repoFolder);
  removePartialFiles(repoFolder);

  const auto required = ModelNames::getRequiredModelNames(repo, variant);
  const auto sub = subPath(repo);
  const auto prefixes = RepoListing::requiredPrefixes(sub, required);
  std::vector<Listed> files;
  listRepoFiles(sub ? std::string(*sub) : std::string(), repo, prefixes, required, files, 0);
  const int count = static_cast<int>(files.size());
  logger_.info("Found " + std::to_string(count) + " files to download");

  RepoDownloadSummary summary;
  summary.totalFiles = count;
  for (const auto& file : files) summary.totalBytes += std::max<int64_t>(file.size, 0);
  RepoDownloadProgress state{
      RepoDownloadProgress::Phase::listing, 0, count, 0, summary.totalBytes, std::nullopt, false};
  if (progress) progress(state);
  state.phase = RepoDownloadProgress::Phase::downloading;

  for (int i = 0; i < count; ++i) {
    const Listed& file = files[static_cast<std::size_t>(i)];
    const auto relative = RepoListing::relativePath(file.path, sub);
    if (!relative) throw HuggingFaceDownloadException::unsafePath(file.path);
    const fs::path destination = repoFolder / *relative;
    const int64_t size = std::max<int64_t>(file.size, 0);
    state.completedFiles = i + 1;
    state.currentPath = file.path;

    std::error_code error;
    const bool present = fs::is_regular_file(destination, error);
    if (present && static_cast<int64_t>(fs::file_size(destination, error)) == size && !error) {
      ++summary.skippedFiles;
      summary.completedBytes += size;
      summary.reusedCachedFiles = state.reusedCachedFiles = true;
      state.completedBytes = summary.completedBytes;
      if (progress) progress(state);
      continue;
    }
    fs::create_directories(destination.parent_path());
    if (size == 0) {
      std::ofstream(destination, std::ios::binary | std::ios::trunc);
      ++summary.downloadedFiles;
      if (progress) progress(state);
      continue;
    }
    const std::string url =
        ModelRegistry::resolveModelURL(std::string(remotePath(repo)), encodePath(file.path));
    // Into a temporary name inside the repository folder, then renamed into place.
    const fs::path partial = partialFile(repoFolder);
    try {
      downloadFileWithRetry(url, file.path, size, file.sha256, partial, kMaxAttempts, kInitialDelaySeconds);
      fs::rename(partial, destination);
    } catch (...) {
      fs::remove(partial, error);
      throw;
    }
    ++summary.downloadedFiles;
    summary.downloadedBytes += size;
    summary.completedBytes += size;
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
