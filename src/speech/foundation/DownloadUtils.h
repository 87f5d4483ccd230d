#pragma once
// Brings a model repository of the model hub onto the disk and loads its
// models: lists the repository (following its pages), selects the files a model
// family loads, fetches those not yet on disk one after another with bounded
// retries and exponential back-off (a dropped or stalled transfer resumes where it
// stopped, and every attempt that moved it on renews the attempts; a rate limit is
// waited out as the hub asks, within kMaxRateLimitWait), checks each against the
// listing's size (and hash, or git object id), reports progress as the bytes arrive, and moves the
// files into the folder only once every one of them arrived. A transfer goes on only
// with the revision it began with (the host's strong validator, kept beside the part for
// later runs); what an interrupted download staged is kept only for the revision now
// listed, so a folder holds one revision. A file listed twice alike is fetched once; a
// listing that cycles or repeats itself ends, and says so when a file is then missing. A file already in
// the folder is kept whatever its size: it may be the user's own; a file is
// replaced only after it failed to load. Loading downloads first when the cache
// is incomplete; the recovering load replaces a file that does not load once.
// Blocking: callers run it off the main thread; one instance may serve several
// threads. Listings are untrusted: their walk is bounded, their paths and sizes
// are checked, and nothing is written outside the repository folder or through a
// symbolic link. A stop requested on the downloader's token ends a wait, a
// transfer or a walk with `tavrin::runtime::CancellationError`; what arrived
// stays in the folder's hidden ".partial" folder for the next download to go on from.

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
    // While the downloader waits because the hub limits its requests: how long the
    // hub asked it to wait. Nothing otherwise; the report after the wait clears it.
    std::optional<std::chrono::seconds> rateLimitWait;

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
  // The longest stretch without a byte arriving before a request is sent again (a
  // transfer then goes on where it stopped), as the public hub's own client does.
  static constexpr std::chrono::seconds kIdleTimeout{10};
  // The most one request waits in all because the hub asked it to (Retry-After on
  // 429 or 503); a longer wait asked for fails the download with `rateLimited`.
  static constexpr std::chrono::seconds kMaxRateLimitWait{300};
  static constexpr int kMaxAttempts = 4;
  // The continuations of one file a host may answer with another version than the bytes
  // held (or with none that can be checked), within one download: the last of them that
  // leaves the file short ends it.
  static constexpr int kMaxOtherVersions = 2;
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

  // The time-outs of every request: kRequestTimeout and kIdleTimeout unless set (tests shorten them).
  void setTimeouts(HubTimeouts timeouts) { timeouts_ = timeouts; }
  // Hears of each file a repair replaces because it did not load (the user's own included),
  // as it is moved aside, so that the app can say so in its own log. The download's thread.
  using ReplacementListener = std::function<void(const std::filesystem::path& file)>;
  void setReplacementListener(ReplacementListener listener) { replacementListener_ = std::move(listener); }

  // Whether `file` stands in a model folder for a file: it is there, and is no Git LFS pointer,
  // which a clone of a repository without its large files leaves in their place. A symbolic
  // link is the user's own and stands for whatever it leads to.
  static bool fileInPlace(const std::filesystem::path& file);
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

  // As downloadRepo, after the repository's files failed to load: a file in the folder
  // whose size differs from the listing's is fetched again too, and the log names it.
  RepoDownloadSummary repairRepo(Repo repo, const std::filesystem::path& directory,
                                 const std::optional<std::string>& variant = std::nullopt);

  // Fetches every file below the repository's folder `folder` into
  // `directory`/`folder`, with downloadRepo's walk, checks and transfers; files
  // already there are kept, so an interrupted fetch resumes.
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
  // As loadModels; a model file that is empty, no file, or that the runtime cannot
  // parse is replaced once, and the log says so: it (with its "<file>.data") is moved
  // aside (to "<file>.damaged-<stamp>"), fetched afresh and loaded, and the copy aside
  // is removed only once that load succeeded; every other file of the folder stays as
  // it is. When the fresh download fails, the file is put back and the first load
  // error is thrown; when the fresh copy does not load either, it is put back too and
  // `unloadable` names the file and its folder. A missing runtime, lack of memory, an
  // unsupported operator or missing external weights is the runtime's own error and
  // changes nothing on disk.
  LoadedModels loadModelsWithAutoRecovery(Repo repo, const std::vector<std::string>& modelFiles,
                                          const std::filesystem::path& directory, ModelRuntime& runtime,
                                          const ModelOptions& options,
                                          const std::optional<std::string>& variant = std::nullopt);

  // What a failure of reading a repository's files says about them.
  struct ReadFailure {
    enum class Kind {
      damagedFiles,    // `files` on disk are at fault: fetch them again
      downloadFailed,  // fetching them failed, which says nothing about the files
      other,           // neither: nothing on disk changes
    };
    Kind kind = Kind::other;
    std::vector<std::filesystem::path> files;
  };
  using ReadFailureKind = std::function<ReadFailure(const std::exception&)>;
  // The one repair of a repository's files, for files the package reads itself (the
  // model loads above use it too): runs `read`; when it fails with damagedFiles, those
  // files (each with its "<file>.data") are moved aside (to "<file>.damaged-<stamp>",
  // older such copies removed) and `read` runs once more, finding them gone and fetching
  // them afresh; the copies aside are removed only once that succeeded, and every other
  // file of the folder stays as it is. When the second run fails, the files are put back
  // as they were, and the first error is thrown if the second is a downloadFailed, the
  // second one otherwise. Other failures of the first run reach the caller unchanged.
  void readWithOneRepair(const std::function<void()>& read, const ReadFailureKind& kind);

  // A listing's body, retried as files are; an unsuccessful status is named by its cause.
  std::string fetchDataWithRetry(const std::string& url, int maxAttempts, double initialDelay);
  // One authorised request: no retry, no status check.
  HubResponse fetchData(const std::string& url);
  // Retries every failure; `label` names the resource in the warnings.
  std::string fetchDataRetryingAll(const std::string& url, const std::string& label, int maxAttempts,
                                   double initialDelay);
  // Fetches `repoPath` of `repository` into `partial`, continuing what it holds, until
  // it holds the whole checked body, as stored (an answer with a content coding is refused,
  // and its bytes go). A continuation is asked for (If-Range) only of the revision the bytes
  // held came from, named by a strong validator that is kept beside them (PartValidator) so
  // that a later run asks for that revision too; bytes under a weak validator or none (an
  // older run's part among them) are not continued, and a continuation of another revision
  // starts the file over, as does one that names no revision (to a date asked for) unless
  // `expectedSha256` or `expectedObjectId` names the content, for the final check to stand
  // behind it; a host that answers kMaxOtherVersions continuations either way, leaving the
  // file short, ends its download with `downloadFailed` saying which. A
  // 416 starts it over once when the hub states the listed length or none; one stating a shorter
  // length ends it, as the hub's copy is short. What a
  // failed attempt received stays for the next one to continue, except bytes that cannot
  // belong to the file (more than listed, the wrong hash, another part than asked for, a part
  // of a file of another length: these two are no continuation of any version); an attempt that moved the
  // file on renews the attempts. A body that differs from what the listing names (`expectedSha256`, else the
  // git object id `expectedObjectId`) is fetched once more, not again. The final error names the file and the
  // repository. `authorize` puts the hub token on the request; `progress` hears of the bytes held;
  // `rateLimitWait` of a wait the hub asked for as it begins (its length) and ends (nothing).
  void downloadFileWithRetry(
      const std::string& url, const std::string& repository, const std::string& repoPath,
      int64_t expectedSize, const std::optional<std::string>& expectedSha256,
      const std::optional<std::string>& expectedObjectId, const std::filesystem::path& partial,
      int maxAttempts, double initialDelay, bool authorize = true,
      const ModelHubTransport::ByteProgress& progress = {},
      const std::function<void(std::optional<std::chrono::seconds>)>& rateLimitWait = {});

 private:
  struct Listed;
  struct Walk;
  struct RetryHooks;
  // How files are fetched: with the hub token, and whether a file in the folder of
  // another size than listed is fetched again.
  struct TransferRules {
    bool authorizeFiles = true;
    bool replaceOtherSizes = false;
  };
  void listRepoFiles(const std::string& folder, Walk& walk, int depth);
  // One page of a listing, retried; throws the hub's refusal named by its cause.
  HubResponse fetchListingPage(const std::string& url, int maxAttempts, double initialDelay,
                               const RetryHooks& hooks);
  // Lists `listedFolder` and fetches the files found into `root`.
  RepoDownloadSummary walkAndTransfer(Repo repo, const std::string& listedFolder,
                                      const std::filesystem::path& root,
                                      const std::set<std::string>& required,
                                      const std::set<std::string>& optional, const ProgressHandler& progress,
                                      TransferRules rules);
  // `listingCut`: why the listing ended before its pages did, when it did.
  RepoDownloadSummary transferFiles(Repo repo, const std::filesystem::path& root,
                                    const std::vector<Listed>& files, const std::set<std::string>& required,
                                    const ProgressHandler& progress, TransferRules rules,
                                    const std::optional<std::string>& listingCut);
  // Keeps what an earlier download staged only when it belongs to `files`: all of it goes
  // when the listing changed since (another revision of the repository), and a staged file
  // whose content differs from its listed hash goes too (staging records the listing).
  void keepStagingOfThisListing(const std::filesystem::path& staging, const std::vector<Listed>& files,
                                const std::function<std::filesystem::path(const Listed&)>& relativeOf);
  void throwIfStopped() const;
  // Runs `attempt` while its failures are retryable: up to `maxAttempts` failures in a
  // row, waiting initialDelay x 2^(f-1) after failure f, or as long as the hub asked
  // (within kMaxRateLimitWait in all, no attempt spent); `label(a)` opens the warning.
  template <typename Attempt>
  auto withRetry(int maxAttempts, double initialDelay, const std::function<std::string(int)>& label,
                 Attempt&& attempt, const RetryHooks& hooks);
  HttpHeaders headers() const;

  ModelHubTransport& transport_;
  Sleep sleep_;
  std::stop_token stop_;
  HubTimeouts timeouts_{kRequestTimeout, kIdleTimeout};
  ReplacementListener replacementListener_;
  AppLogger logger_{"DownloadUtils"};
};

}  // namespace vocalframe::foundation
