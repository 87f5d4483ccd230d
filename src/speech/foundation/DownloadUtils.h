#pragma once
// Brings a model repository of the model hub onto the disk and loads its
// models: lists the repository, selects the files a model family needs, fetches
// those not yet on disk one after another with bounded retries and exponential
// back-off (a dropped transfer resumes where it stopped), checks each against
// the listing's size (and hash), reports progress as the bytes arrive, and moves
// the files into the folder only once every one of them arrived. Loading
// downloads first when the cache is incomplete; the recovering load repairs a
// damaged cache once. Blocking: callers run it off the main thread. Listings are
// untrusted: their walk is bounded, their paths and sizes are checked, and
// nothing is written outside the repository folder or through a symbolic link.
// A stop requested on the downloader's token ends a wait, a transfer or a walk
// with `tavrin::runtime::CancellationError`; what arrived stays in the folder's
// hidden ".partial" folder for the next download to go on from.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "speech/foundation/AppLogger.h"
#include "speech/foundation/DownloadErrors.h"
#include "speech/foundation/MLModel.h"
#include "speech/foundation/ModelHubTransport.h"
#include "speech/foundation/ModelRuntime.h"
#include "speech/foundation/Repo.h"

namespace vocalframe::foundation {

class DownloadUtils {
 public:
  struct RepoDownloadProgress {
    enum class Phase { listing, downloading };
    Phase phase = Phase::listing;
    int completedFiles = 0;
    int totalFiles = 0;
    int64_t completedBytes = 0;
    int64_t totalBytes = 0;
    std::optional<std::string> currentPath;
    bool reusedCachedFiles = false;

    // completedBytes / totalBytes within 0 ... 1; nothing while totalBytes is 0.
    std::optional<double> fractionCompleted() const;
  };
  using ProgressHandler = std::function<void(const RepoDownloadProgress&)>;

  struct RepoDownloadSummary {
    int downloadedFiles = 0;
    int skippedFiles = 0;
    int totalFiles = 0;
    int64_t downloadedBytes = 0;
    int64_t completedBytes = 0;
    int64_t totalBytes = 0;
    bool reusedCachedFiles = false;
  };

  static constexpr std::chrono::seconds kRequestTimeout{1800};
  static constexpr int kMaxAttempts = 4;
  static constexpr double kInitialDelaySeconds = 1.0;
  static constexpr int kMaxListingDepth = 32;
  // Per repository download: the entries all its listings may hold together,
  // and the listing requests it may send.
  static constexpr int kMaxListedEntries = 10'000;
  static constexpr int kMaxListingRequests = 1'000;
  // A listed size must be above 0 and below this; a size of 0 is taken only
  // without a listed hash or with the empty file's.
  static constexpr int64_t kFileSizeLimit = int64_t{1} << 53;
  // What a download leaves free on the models' file system.
  static constexpr uint64_t kFreeSpaceMarginBytes = uint64_t{1} << 30;

  using Sleep = std::function<void(std::chrono::duration<double>)>;
  using LoadedModels = std::map<std::string, std::shared_ptr<MLModel>>;

  // Waits between attempts on the system clock, each wait ended early by `stop`.
  explicit DownloadUtils(ModelHubTransport& transport, std::stop_token stop = {});
  // `sleep` waits between attempts (tests pass one that records the waits).
  DownloadUtils(ModelHubTransport& transport, Sleep sleep, std::stop_token stop = {});

  // <XDG data>/Vocalframe/Models.
  static std::filesystem::path defaultModelsDirectory();
  // HF_TOKEN, then HUGGING_FACE_HUB_TOKEN, then HUGGINGFACEHUB_API_TOKEN: the first set, even empty.
  static std::optional<std::string> huggingFaceToken();
  static bool isRetryable(const std::exception& error);
  // Removes the repository's folder; never fails.
  static void clearCache(Repo repo, const std::filesystem::path& directory);

  RepoDownloadSummary downloadRepo(Repo repo, const std::filesystem::path& directory,
                                   const std::optional<std::string>& variant = std::nullopt,
                                   const ProgressHandler& progress = nullptr);

  // Fetches every file below the repository's folder `folder` into
  // `directory`/`folder`, with downloadRepo's walk, checks and transfers; files
  // already there with their listed size are kept, so an interrupted fetch resumes.
  // The token goes on listing requests only. A listing without files throws
  // `modelNotFound`.
  RepoDownloadSummary downloadFolder(Repo repo, const std::string& folder,
                                     const std::filesystem::path& directory);

  // Loads each of `modelFiles` (in the repository folder) with `runtime`,
  // downloading the repository first when its required files are not all there.
  LoadedModels loadModels(Repo repo, const std::vector<std::string>& modelFiles,
                          const std::filesystem::path& directory, ModelRuntime& runtime,
                          const ModelOptions& options,
                          const std::optional<std::string>& variant = std::nullopt);
  // As loadModels; a damaged cache or a model file the runtime cannot parse is
  // repaired once: the repository folder is moved aside (to
  // "<folder>.damaged-<stamp>", older such copies removed), downloaded afresh
  // and loaded, and the copy aside is removed only once that load succeeded.
  // When the fresh download or load fails, the folder is put back as it was and
  // the first load error is thrown (the second one when it is not a download
  // failure). A missing runtime, lack of memory, an unsupported operator or
  // missing external weights is the runtime's own error and changes nothing on disk.
  LoadedModels loadModelsWithAutoRecovery(Repo repo, const std::vector<std::string>& modelFiles,
                                          const std::filesystem::path& directory, ModelRuntime& runtime,
                                          const ModelOptions& options,
                                          const std::optional<std::string>& variant = std::nullopt);

  // What a failure of reading a repository's files says about them.
  enum class ReadFailure {
    damagedFiles,    // the files on disk are at fault: fetch them again
    downloadFailed,  // fetching them failed, which says nothing about the files
    other,           // neither: nothing on disk changes
  };
  using ReadFailureKind = std::function<ReadFailure(const std::exception&)>;
  // The one repair of a repository's folder, for files the package reads itself (the
  // model loads above use it too): runs `read`; when it fails with damagedFiles, the
  // folder is moved aside (to "<folder>.damaged-<stamp>", older such copies removed) and
  // `read` runs once more, finding the folder gone and fetching it afresh; the copy aside
  // is removed only once that succeeded. When the second run fails, the folder is put
  // back as it was, and the first error is thrown if the second is a downloadFailed, the
  // second one otherwise. Other failures of the first run reach the caller unchanged.
  void readWithOneRepair(Repo repo, const std::filesystem::path& directory, const std::function<void()>& read,
                         const ReadFailureKind& kind);

  std::string fetchDataWithRetry(const std::string& url, int maxAttempts, double initialDelay);
  // One authorised request: no retry, no status check.
  HubResponse fetchData(const std::string& url);
  // Retries every failure; `label` names the resource in the warnings.
  std::string fetchDataRetryingAll(const std::string& url, const std::string& label, int maxAttempts,
                                   double initialDelay);
  // Fetches into `partial`, continuing what it holds, until it holds the whole checked
  // body. What a failed attempt received stays for the next one to continue, except
  // bytes that cannot belong to the file (more than listed, the wrong hash).
  // `authorize` puts the hub token on the request; `progress` hears of the bytes held.
  void downloadFileWithRetry(const std::string& url, const std::string& repoPath, int64_t expectedSize,
                             const std::optional<std::string>& expectedSha256,
                             const std::filesystem::path& partial, int maxAttempts, double initialDelay,
                             bool authorize = true, const ModelHubTransport::ByteProgress& progress = {});

 private:
  struct Listed;
  struct Walk;
  void listRepoFiles(const std::string& folder, Walk& walk, int depth);
  // Lists `listedFolder` and fetches the files found into `root`.
  RepoDownloadSummary walkAndTransfer(Repo repo, const std::string& listedFolder,
                                      const std::filesystem::path& root,
                                      const std::set<std::string>& required, const ProgressHandler& progress,
                                      bool authorizeFiles);
  RepoDownloadSummary transferFiles(Repo repo, const std::filesystem::path& root,
                                    const std::vector<Listed>& files, const std::set<std::string>& required,
                                    const ProgressHandler& progress, bool authorizeFiles);
  void throwIfStopped() const;
  // Runs `attempt` up to `maxAttempts` times while its failures are retryable,
  // waiting initialDelay x 2^(a-1) after attempt a; `label(a)` opens the warning.
  template <typename Attempt>
  auto withRetry(int maxAttempts, double initialDelay, const std::function<std::string(int)>& label,
                 Attempt&& attempt, bool retryEverything = false);
  HttpHeaders headers() const;

  ModelHubTransport& transport_;
  Sleep sleep_;
  std::stop_token stop_;
  AppLogger logger_{"DownloadUtils"};
};

}  // namespace vocalframe::foundation
