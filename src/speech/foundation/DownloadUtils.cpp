#include "speech/foundation/DownloadUtils.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <utility>

#include "foundation/AppDirectories.h"
#include "foundation/AtomicFile.h"
#include "foundation/GitObjectId.h"
#include "foundation/Sha256.h"
#include "runtime/Cancellation.h"
#include "speech/foundation/HubAnswers.h"
#include "speech/foundation/ListedContent.h"
#include "speech/foundation/ModelFolderFiles.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/ModelRegistry.h"
#include "speech/foundation/PartValidator.h"
#include "speech/foundation/RepoListing.h"
#include "speech/foundation/SystemInfo.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::foundation {
namespace {

namespace fs = std::filesystem;
// Inside the folder a download fills: the files in transfer ("<name>.part") and those
// that arrived whole, kept there until every file of the download has, so that an
// interrupted download leaves no half-filled model folder and the next one resumes.
constexpr const char* kStagingFolder = ".partial";
constexpr const char* kPartSuffix = ".part";
// In the staging folder: the digest of the listing its files belong to.
constexpr const char* kStagedListing = ".listing";

// An error's text as a sentence of the retry warning: most errors end with their own full stop.
std::string asSentence(std::string text) {
  if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?')) text += '.';
  return text;
}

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

// The bytes a regular file holds; 0 when there is none.
int64_t heldBytes(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  return error ? 0 : static_cast<int64_t>(size);
}

bool holdsExactly(const fs::path& file, int64_t size) {
  std::error_code error;
  return fs::is_regular_file(file, error) && heldBytes(file) == size;
}

// A file in the model folder is kept whatever its size: only our own downloads write
// there, whole and by a rename, so a file of another size is the user's (a re-quantised
// graph, an older revision). A link is kept only where it leads to the listed size.
bool keptInFolder(const fs::path& file, int64_t listedSize) {
  std::error_code error;
  const auto status = fs::symlink_status(file, error);
  if (fs::is_symlink(status)) return holdsExactly(file, listedSize);
  return fs::is_regular_file(status);
}

// The repository a hub address lists ("<owner>/<name>" after "/api/models/"), else the address.
std::string repositoryOf(const std::string& url) {
  constexpr std::string_view marker = "/api/models/";
  const auto at = url.find(marker);
  if (at == std::string::npos) return url;
  const auto start = at + marker.size();
  const auto owner = url.find('/', start);
  const auto end = owner == std::string::npos ? owner : url.find_first_of("/?", owner + 1);
  return url.substr(start, end == std::string::npos ? end : end - start);
}

// The content coding an answer names other than identity ("gzip"): its body is not the
// file's bytes as stored. Nothing for none.
std::optional<std::string> contentCoding(const HubResponse& answer) {
  const auto coding = answer.header("Content-Encoding");
  if (!coding) return std::nullopt;
  std::string name(*coding);
  std::erase_if(name, [](unsigned char c) { return c == ' ' || c == '\t'; });
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name.empty() || name == "identity") return std::nullopt;
  return name;
}

void waitUnlessStopped(std::chrono::duration<double> delay, std::stop_token stop) {
  std::mutex lock;
  std::condition_variable_any wake;
  std::unique_lock guard(lock);
  wake.wait_for(guard, stop, delay, [] { return false; });
}

// Creates the folders between `root` and `relative` below it, one at a time, so
// that none is created or entered through a symbolic link; the folder reached
// is checked once more on its resolved path.
void createFolderInside(const fs::path& root, const fs::path& relative, const std::string& listedPath) {
  fs::path folder = root;
  for (const auto& part : relative) {
    folder /= part;
    const auto status = fs::symlink_status(folder);
    if (fs::is_symlink(status)) throw HuggingFaceDownloadException::unsafePath(listedPath);
    if (!fs::exists(status)) {
      fs::create_directory(folder);
    } else if (!fs::is_directory(status)) {
      throw fs::filesystem_error("a file stands where a folder must go", folder,
                                 std::make_error_code(std::errc::not_a_directory));
    }
  }
  const fs::path resolvedRoot = fs::canonical(root);
  const fs::path resolved = fs::canonical(folder);
  const auto rootEnd =
      std::mismatch(resolvedRoot.begin(), resolvedRoot.end(), resolved.begin(), resolved.end()).first;
  if (rootEnd != resolvedRoot.end()) throw HuggingFaceDownloadException::unsafePath(listedPath);
}

// A model no public repository serves is never asked of the hub.
void requirePubliclyServed(Repo repo, const fs::path& destination) {
  if (!isPubliclyServed(repo))
    throw HuggingFaceDownloadException::notPublished(std::string(rawValue(repo)), destination.string());
}

// The digest of what a listing says of its files, revisions included.
template <typename Listing>
std::string listingDigest(const Listing& files) {
  std::string listing;
  for (const auto& file : files) {
    listing += file.path + '\t' + std::to_string(file.size) + '\t' + file.sha256.value_or("") + '\t' +
               file.oid.value_or("") + '\n';
  }
  return tavrin::foundation::sha256Hex(listing);
}

// Notes in the staging folder the digest of the listing what it stages belongs to.
void recordStagedListing(const fs::path& staging, const std::string& digest) {
  const fs::path record = staging / kStagedListing;
  createFolderInside(staging.parent_path(), kStagingFolder, kStagingFolder);
  if (fs::is_symlink(fs::symlink_status(record))) fs::remove(record);
  tavrin::foundation::writeFileAtomically(record, digest);
}

}  // namespace

struct DownloadUtils::Listed {
  std::string path;
  int64_t size = 0;
  std::optional<std::string> sha256;
  std::optional<std::string> oid;
};

// One repository's listing walk and what it found so far.
struct DownloadUtils::Walk {
  Repo repo;
  std::vector<std::string> prefixes;
  std::set<std::string> required;
  std::set<std::string> optional;
  const ProgressHandler& progress;
  std::vector<Listed> files;
  // Where each path listed stands in `files`.
  std::map<std::string, std::size_t> fileIndex;
  int64_t totalBytes = 0;
  int entries = 0;
  int requests = 0;
  // What the listing reports.
  RepoDownloadProgress state;
  // Why a listing ended before its pages did, said when a file it should have named is missing.
  std::optional<std::string> cut;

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

bool DownloadUtils::fileInPlace(const fs::path& file) {
  std::error_code error;
  const auto status = fs::symlink_status(file, error);
  if (fs::is_symlink(status)) return fs::exists(file, error);
  return fs::exists(status) && !tavrin::foundation::isGitLfsPointerFile(file);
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

struct DownloadUtils::RetryHooks {
  // Every failure is retried, not only the retryable ones.
  bool retryEverything = false;
  // True when the attempt that just failed moved the transfer on: the attempts start afresh.
  std::function<bool()> movedOn;
  // Hears of a wait the hub asked for as it begins (its length) and as it ends (nothing).
  std::function<void(std::optional<std::chrono::seconds>)> rateLimitWait;
};

bool DownloadUtils::isRetryable(const std::exception& error) {
  if (const auto* transport = dynamic_cast<const TransportError*>(&error)) {
    return transport->kind() != TransportErrorKind::other &&
           transport->kind() != TransportErrorKind::tooManyRedirects;
  }
  if (const auto* download = dynamic_cast<const HuggingFaceDownloadException*>(&error)) {
    // A short or altered transfer is retried like a dropped connection, unless a retry
    // cannot change it.
    if (download->code() == HuggingFaceDownloadError::transferMismatch) return download->retryable();
    return download->code() == HuggingFaceDownloadError::rateLimited ||
           download->code() == HuggingFaceDownloadError::serverError;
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
                              const RetryHooks& hooks) {
  int failures = 0;
  std::chrono::seconds waitedAsAsked{0};
  for (int a = 1;; ++a) {
    throwIfStopped();
    try {
      return attempt();
    } catch (const std::exception& error) {
      // A transfer that a stop ended says so, whatever error it ended with.
      throwIfStopped();
      if (!(hooks.retryEverything || isRetryable(error))) throw;
      if (hooks.movedOn && hooks.movedOn()) failures = 0;
      const auto* limited = dynamic_cast<const HuggingFaceDownloadException*>(&error);
      if (const auto asked = limited ? limited->retryAfter() : std::nullopt) {
        // The hub said when to come back: no attempt is spent, but the waits are bounded,
        // and each is at least a second, so that a hub asking for none cannot spin us.
        if (*asked > kMaxRateLimitWait - waitedAsAsked)
          throw HuggingFaceDownloadException::rateLimitedTooLong(*limited, kMaxRateLimitWait);
        const auto wait = std::max(*asked, std::chrono::seconds(1));
        waitedAsAsked += wait;
        logger_.warning(label(a) + " failed: " + asSentence(error.what()) +
                        " The model hub asks to wait; retrying in " + std::to_string(wait.count()) + " s.");
        if (hooks.rateLimitWait) hooks.rateLimitWait(wait);
        sleep_(wait);
        throwIfStopped();
        if (hooks.rateLimitWait) hooks.rateLimitWait(std::nullopt);
        continue;
      }
      if (++failures >= maxAttempts) throw;
      const double delay = initialDelay * std::pow(2.0, failures - 1);
      logger_.warning(label(a) + " failed: " + asSentence(error.what()) + " Retrying in " +
                      fixedDecimals(delay, 1) + "s.");
      sleep_(std::chrono::duration<double>(delay));
    }
  }
}

HubResponse DownloadUtils::fetchListingPage(const std::string& url, int maxAttempts, double initialDelay,
                                            const RetryHooks& hooks) {
  const HttpHeaders requestHeaders = headers();
  // The address may be a next page the hub named.
  const HubAnswers::Request request{shownHostValue(repositoryOf(url)), std::nullopt, url,
                                    !requestHeaders.empty()};
  try {
    return withRetry(
        maxAttempts, initialDelay, [](int a) { return "Directory listing attempt " + std::to_string(a); },
        [&]() -> HubResponse {
          HubResponse response;
          try {
            response = transport_.fetch(url, requestHeaders, timeouts_, stop_);
          } catch (const TransportError& error) {
            // The same listing would be as large the next time.
            if (error.kind() != TransportErrorKind::bodyTooLarge) throw;
            throw HuggingFaceDownloadException::listingTooLarge(request.repository,
                                                                "is larger than a listing may be");
          }
          if (response.statusCode < 200 || response.statusCode > 299)
            throw HubAnswers::failure(response, request);
          return response;
        },
        hooks);
  } catch (const TransportError& error) {
    // The last failure of the network, said with the repository it was listing.
    std::throw_with_nested(HuggingFaceDownloadException::downloadFailed(
        request.repository, error.kind() == TransportErrorKind::tooManyRedirects
                                ? "too many redirects"
                                : std::string(error.what())));
  }
}

std::string DownloadUtils::fetchDataWithRetry(const std::string& url, int maxAttempts, double initialDelay) {
  return fetchListingPage(url, maxAttempts, initialDelay, {}).body;
}

HubResponse DownloadUtils::fetchData(const std::string& url) {
  return transport_.fetch(url, headers(), timeouts_, stop_);
}

std::string DownloadUtils::fetchDataRetryingAll(const std::string& url, const std::string& label,
                                                int maxAttempts, double initialDelay) {
  const HttpHeaders requestHeaders = headers();
  return withRetry(
      maxAttempts, initialDelay,
      [&](int a) { return "Download attempt " + std::to_string(a) + " for " + label; },
      [&]() -> std::string {
        HubResponse response = transport_.fetch(url, requestHeaders, timeouts_, stop_);
        if (response.statusCode == 429 || response.statusCode == 503) {
          throw HuggingFaceDownloadException::rateLimited(response.statusCode,
                                                          "HTTP " + std::to_string(response.statusCode));
        }
        if (response.statusCode < 200 || response.statusCode > 299)
          throw HuggingFaceDownloadException::invalidResponse();
        return std::move(response.body);
      },
      RetryHooks{true, nullptr, nullptr});
}

void DownloadUtils::downloadFileWithRetry(
    const std::string& url, const std::string& repository, const std::string& repoPath, int64_t expectedSize,
    const std::optional<std::string>& expectedSha256, const std::optional<std::string>& expectedObjectId,
    const fs::path& partial, int maxAttempts, double initialDelay, bool authorize,
    const ModelHubTransport::ByteProgress& progress,
    const std::function<void(std::optional<std::chrono::seconds>)>& rateLimitWait) {
  using Download = HuggingFaceDownloadException;
  // The bytes as stored: a coded body would be kept coded and resumed as such.
  HttpHeaders requestHeaders = authorize ? headers() : HttpHeaders{};
  const bool tokenSent = !requestHeaders.empty();
  requestHeaders.emplace_back("Accept-Encoding", "identity");
  const HubAnswers::Request request{repository, repoPath, url, tokenSent};
  // Which revision of the file the bytes held belong to, as the hub named it (kept beside
  // them, for a later run too): a continuation is asked for only of that one, and kept only
  // when it is of that one. Bytes of no revision named are never continued.
  std::optional<std::string> validator = PartValidator::kept(partial);
  const auto startOver = [&] {
    std::error_code ignored;
    fs::remove(partial, ignored);
    fs::remove(PartValidator::beside(partial), ignored);
    validator.reset();
  };
  // The most the file ever held: an attempt that took it further moved it on.
  int64_t furthest = heldBytes(partial);
  int hashMismatches = 0;
  int rangeRefusals = 0;
  // Continuations the host answered with another version than the bytes held, and those it
  // answered naming none where nothing listed can check them: no progress undoes them.
  int otherVersions = 0;
  int uncheckedContinuations = 0;
  // Whether the final check stands behind bytes whose revision only the host's word names.
  const bool contentListed = ListedContent::names(expectedSha256, expectedObjectId);
  const std::string shownPath = shownHostValue(repoPath);
  RetryHooks hooks;
  hooks.movedOn = [&] {
    const int64_t held = heldBytes(partial);
    if (held <= furthest) return false;
    furthest = held;
    return true;
  };
  hooks.rateLimitWait = rateLimitWait;
  // A continuation that cannot follow the bytes held is dropped with them, and the file starts
  // over; `cause` says why. A host that answers so again and again (back ends that each name
  // the file their own way) would never let the file arrive: the kMaxOtherVersions-th such
  // answer (counted in `count`) ends the download, saying `endsWith`.
  const auto dropContinuation = [&](int& count, const std::string& cause, const std::string& endsWith) {
    startOver();
    furthest = 0;
    if (++count >= kMaxOtherVersions) throw Download::downloadFailed(repoPath, repository, endsWith);
    logger_.warning(shownPath + " from " + repository + ": " + cause + "; starting it over.");
    throw Download::transferMismatch(repoPath, repository, cause);
  };
  // Judges the successful answer whose body the file took (nothing when none began: the
  // file is as it was) and notes the revision its bytes belong to. A coded body is not the
  // file's bytes. A continuation is kept when it names the revision of the bytes before it, or
  // names none to a date asked for where the listing names the content (the final check then
  // stands behind it); one of another revision, or of none that anything can check, is dropped.
  const auto settle = [&](const std::optional<HubResponse>& answer, int64_t before) {
    if (!answer) return PartValidator::keep(partial, validator);
    if (const auto coding = contentCoding(*answer)) {
      startOver();
      throw Download::downloadFailed(repoPath, repository,
                                     "the model hub sent it coded as " + shownHostValue(*coding) +
                                         ", though it was asked for as stored (Accept-Encoding: identity)");
    }
    auto tag = HubAnswers::strongValidator(*answer);
    if (before > 0 && validator && answer->statusCode == 206) {
      switch (HubAnswers::continuation(*answer, *validator)) {
        case HubAnswers::Continuation::ofAsked:
          tag = validator;
          break;
        case HubAnswers::Continuation::unnamed:
          if (!contentListed) {
            dropContinuation(uncheckedContinuations, "the host's resume names no version that can be checked",
                             "the host's resumes name no version that can be checked");
          }
          tag = validator;
          break;
        case HubAnswers::Continuation::ofAnother:
          dropContinuation(otherVersions, "it changed on the model hub during the download",
                           "the host sends another version of the file at every transfer");
      }
    }
    // A whole answer of another revision than the bytes held: the file started over with it.
    if (before > 0 && tag != validator && ++otherVersions >= kMaxOtherVersions &&
        heldBytes(partial) != expectedSize) {
      throw Download::downloadFailed(repoPath, repository,
                                     "the host sends another version of the file at every transfer");
    }
    validator = tag;
    PartValidator::keep(partial, validator);
  };
  const auto attempt = [&] {
    // A part as long as the file needs no request: the hub would refuse the range.
    if (heldBytes(partial) > expectedSize) startOver();
    if (heldBytes(partial) > 0 && !validator) {
      logger_.info("Starting " + shownPath + " from " + repository +
                   " over: no revision is known for the bytes already held");
      startOver();
    }
    const int64_t before = heldBytes(partial);
    HubResponse answer{200, {}, {}};
    if (before < expectedSize) {
      HttpHeaders attemptHeaders = requestHeaders;
      if (before > 0) attemptHeaders.emplace_back("If-Range", *validator);
      // Until its answer is settled, the bytes the file takes belong to no known revision
      // (a run that ends meanwhile leaves no validator, and the next one starts over).
      PartValidator::keep(partial, std::nullopt);
      std::optional<HubResponse> began;
      try {
        // Never more than the listing promised: a hostile server cannot fill the disk.
        answer = transport_.download(url, attemptHeaders, timeouts_, partial,
                                     static_cast<std::size_t>(expectedSize), stop_, progress,
                                     [&](const HubResponse& head) { began = head; });
      } catch (const TransportError& error) {
        // Another part than the one asked for: the client kept none of it, so it is no version
        // of the bytes held, and the file starts over.
        if (error.kind() == TransportErrorKind::unexpectedRange) {
          startOver();
          throw;
        }
        settle(error.interrupted(), before);
        if (error.kind() != TransportErrorKind::bodyTooLarge) throw;
        startOver();
        throw Download::transferMismatch(repoPath, repository,
                                         "more than the " + std::to_string(expectedSize) + " bytes listed");
      } catch (const tavrin::runtime::CancellationError&) {
        settle(began, before);
        throw;
      }
      if (answer.statusCode >= 200 && answer.statusCode <= 299) began = answer;
      settle(began, before);
    }
    if (answer.statusCode == 416 && before > 0 && before < expectedSize) {
      // The hub holds no byte past those asked for: its copy is as long as it says. One that
      // says no length may have refused the range for any cause.
      const auto length = HubAnswers::unsatisfiedRangeLength(answer);
      startOver();
      if (length && *length < expectedSize) {
        throw Download::transferMismatch(
            repoPath, repository,
            "the model hub's copy is shorter than its listing says (it ends at " + std::to_string(*length) +
                " of the " + std::to_string(expectedSize) + " bytes listed)",
            false);
      }
      // A copy as long as listed, or of no length stated, that refuses the rest of it: fetched
      // whole, once.
      if (++rangeRefusals > 1) throw HubAnswers::failure(answer, request);
      logger_.warning(shownPath + " from " + repository + " refused to continue; starting it over.");
      throw Download::transferMismatch(repoPath, repository, "the model hub refused to continue it");
    }
    if (answer.statusCode < 200 || answer.statusCode > 299) throw HubAnswers::failure(answer, request);
    // A body that ended early stays for the next attempt to continue.
    const int64_t received = heldBytes(partial);
    if (received != expectedSize) {
      throw Download::transferMismatch(repoPath, repository,
                                       "the body ended short, at " + std::to_string(received) + " of the " +
                                           std::to_string(expectedSize) + " bytes listed");
    }
    if (ListedContent::differs(partial, expectedSha256, expectedObjectId)) {
      startOver();
      furthest = 0;
      // Fetched once more, in case the bytes were altered on the way or the file changed on
      // the hub since it was listed; a second copy that differs too is what the hub serves.
      const bool again = ++hashMismatches < 2;
      logger_.warning(shownPath + " from " + repository + " differs from the listing's " +
                      (expectedSha256 ? "hash" : "git object id") +
                      (again ? "; fetching it once more." : " again."));
      throw Download::contentMismatch(repoPath, repository, again, !expectedSha256);
    }
    return 0;
  };
  try {
    withRetry(
        maxAttempts, initialDelay,
        [&](int a) { return "Download attempt " + std::to_string(a) + " for " + shownPath; }, attempt, hooks);
  } catch (const TransportError& error) {
    // The last failure of the network, said with the file and the repository.
    std::throw_with_nested(Download::downloadFailed(repoPath, repository,
                                                    error.kind() == TransportErrorKind::tooManyRedirects
                                                        ? "too many redirects"
                                                        : std::string(error.what())));
  }
}

void DownloadUtils::listRepoFiles(const std::string& folder, Walk& walk, int depth) {
  // A listing that names folders without end would keep us listing forever.
  if (depth > kMaxListingDepth) throw HuggingFaceDownloadException::invalidResponse();
  // One recursive listing names everything below the folder; a server that lists only
  // the folder's own entries gets asked again for each folder it names.
  const std::string path =
      (folder.empty() ? "tree/main" : "tree/main/" + encodePath(folder)) + "?recursive=true";
  const auto report = [&] {
    if (walk.progress) walk.progress(walk.state);
  };
  walk.state.phase = RepoDownloadProgress::Phase::listing;
  walk.state.currentPath = folder.empty() ? std::nullopt : std::optional(folder);
  RetryHooks hooks;
  hooks.rateLimitWait = [&](std::optional<std::chrono::seconds> wait) {
    walk.state.rateLimitWait = wait;
    report();
  };
  std::vector<RepoListing::Entry> entries;
  // A long listing comes in pages, each naming the next; a page named again would only
  // lead round the same pages once more, and one that adds no entry (whatever its address)
  // to pages that add none.
  std::set<std::string> pages;
  std::set<std::string> paths;
  for (std::optional<std::string> url = ModelRegistry::apiModelsURL(walk.name(), path); url;) {
    if (!pages.insert(*url).second) {
      walk.cut = "its listing's pages lead back to a page already listed";
      logger_.warning("The listing of " + walk.name() +
                      " leads back to a page already listed; it ends there.");
      break;
    }
    if (++walk.requests > kMaxListingRequests) {
      throw HuggingFaceDownloadException::listingTooLarge(
          walk.name(), "needs more than " + std::to_string(kMaxListingRequests) + " listing requests");
    }
    const HubResponse page = fetchListingPage(*url, kMaxAttempts, kInitialDelaySeconds, hooks);
    std::vector<RepoListing::Entry> pageEntries;
    try {
      pageEntries = RepoListing::parse(page.body);
    } catch (const RepoListing::NotEntries& error) {
      throw HuggingFaceDownloadException::invalidResponse(walk.name(), error.what());
    } catch (const std::exception&) {
      throw HuggingFaceDownloadException::invalidResponse(walk.name(), "its listing is not JSON");
    }
    walk.entries += static_cast<int>(std::min<std::size_t>(pageEntries.size(), kMaxListedEntries + 1));
    if (walk.entries > kMaxListedEntries) {
      throw HuggingFaceDownloadException::listingTooLarge(
          walk.name(), "holds more than " + std::to_string(kMaxListedEntries) + " entries");
    }
    bool added = false;
    for (const auto& entry : pageEntries) added = paths.insert(entry.path).second || added;
    entries.insert(entries.end(), std::make_move_iterator(pageEntries.begin()),
                   std::make_move_iterator(pageEntries.end()));
    url = HubAnswers::nextPageURL(*url, page.header("Link"), walk.name());
    if (url && !added) {
      walk.cut = "its listing's pages add no entry to those already listed";
      logger_.warning("A page of the listing of " + walk.name() + " adds no entry; the listing ends there.");
      break;
    }
  }
  walk.state.totalFiles = static_cast<int>(walk.files.size());
  walk.state.totalBytes = walk.totalBytes;
  report();
  // Sorted, so that whether a folder's entries came along is one lookup.
  std::set<std::string> listed;
  for (const auto& entry : entries) listed.insert(entry.path);
  const auto sub = subPath(walk.repo);
  for (const auto& entry : entries) {
    // Only what lies below the folder listed belongs to it.
    if (!folder.empty() && !entry.path.starts_with(folder + "/")) continue;
    // A listing that names a path outside its repository is refused whole, selected or not.
    if (!RepoListing::isSafe(entry.path)) throw HuggingFaceDownloadException::unsafePath(entry.path);
    const bool wanted = entry.type == "directory" ? RepoListing::shouldDescend(entry.path, sub, walk.prefixes)
                                                  : RepoListing::shouldSelect(entry.path, sub, walk.prefixes,
                                                                              walk.required, walk.optional);
    if (!wanted) continue;
    if (entry.type == "directory") {
      const auto below = listed.upper_bound(entry.path + "/");
      const bool listedBelow = below != listed.end() && below->starts_with(entry.path + "/");
      if (!listedBelow) listRepoFiles(entry.path, walk, depth + 1);
      continue;
    }
    // What the download relies on of a file it fetches is refused by name when malformed.
    const auto sha256 = RepoListing::contentSha256(entry);
    if (!entry.size) throw HuggingFaceDownloadException::invalidFileSize(entry.path, entry.unreadSize);
    const int64_t size = *entry.size;
    const bool emptyAsListed = size == 0 && !ListedContent::differsFromEmpty(sha256, entry.oid);
    if (!emptyAsListed && (size <= 0 || size >= kFileSizeLimit))
      throw HuggingFaceDownloadException::invalidFileSize(entry.path, size);
    if (walk.totalBytes > std::numeric_limits<int64_t>::max() - size) {
      throw HuggingFaceDownloadException::listingTooLarge(walk.name(),
                                                          "lists more bytes than can be counted");
    }
    // Pages that overlap, or a page that names a file twice, list it once.
    if (const auto seen = walk.fileIndex.find(entry.path); seen != walk.fileIndex.end()) {
      const Listed& first = walk.files[seen->second];
      // Another object id is another revision; an entry that names none says nothing of one.
      const bool otherRevision = first.oid && entry.oid && *first.oid != *entry.oid;
      if (first.size != size || first.sha256 != sha256 || otherRevision) {
        throw HuggingFaceDownloadException::invalidResponse(
            walk.name(),
            "it lists " + shownHostValue(entry.path) + " twice, with different sizes, hashes or object ids");
      }
      continue;
    }
    walk.totalBytes += size;
    walk.fileIndex.emplace(entry.path, walk.files.size());
    walk.files.push_back({entry.path, size, sha256, entry.oid});
  }
}

DownloadUtils::RepoDownloadSummary DownloadUtils::downloadRepo(Repo repo, const fs::path& directory,
                                                               const std::optional<std::string>& variant,
                                                               const ProgressHandler& progress) {
  requirePubliclyServed(repo, directory / folderName(repo));
  logger_.info("Downloading " + std::string(folderName(repo)) + " from HuggingFace...");
  const auto sub = subPath(repo);
  return walkAndTransfer(repo, sub ? std::string(*sub) : std::string(), directory / folderName(repo),
                         ModelNames::getRequiredModelNames(repo, variant),
                         ModelNames::getOptionalFileNames(repo, variant), progress, TransferRules{});
}

DownloadUtils::RepoDownloadSummary DownloadUtils::repairRepo(Repo repo, const fs::path& directory,
                                                             const std::optional<std::string>& variant) {
  requirePubliclyServed(repo, directory / folderName(repo));
  logger_.info("Repairing " + std::string(folderName(repo)) + " from HuggingFace...");
  const auto sub = subPath(repo);
  return walkAndTransfer(repo, sub ? std::string(*sub) : std::string(), directory / folderName(repo),
                         ModelNames::getRequiredModelNames(repo, variant),
                         ModelNames::getOptionalFileNames(repo, variant), nullptr, TransferRules{true, true});
}

DownloadUtils::RepoDownloadSummary DownloadUtils::downloadFolder(Repo repo, const std::string& folder,
                                                                 const fs::path& directory) {
  requirePubliclyServed(repo, directory / folder);
  logger_.info("Downloading " + folder + " of " + std::string(folderName(repo)) + " from HuggingFace...");
  const auto sub = subPath(repo);
  return walkAndTransfer(repo, sub ? std::string(*sub) + "/" + folder : folder, directory, {folder}, {},
                         nullptr, TransferRules{false, false});
}

DownloadUtils::RepoDownloadSummary DownloadUtils::walkAndTransfer(
    Repo repo, const std::string& listedFolder, const fs::path& root, const std::set<std::string>& required,
    const std::set<std::string>& optional, const ProgressHandler& progress, TransferRules rules) {
  try {
    fs::create_directories(root);
    Walk walk{repo,     RepoListing::requiredPrefixes(subPath(repo), required),
              required, optional,
              progress, {},
              {},       0,
              0,        0,
              {},       std::nullopt};
    listRepoFiles(listedFolder, walk, 0);
    walk.state.rateLimitWait.reset();
    return transferFiles(repo, root, walk.files, required, progress, rules, walk.cut);
  } catch (const fs::filesystem_error& error) {
    // A listing can name files where folders must go (and the reverse): every such failure is the download's.
    throw HuggingFaceDownloadException::downloadFailed(std::string(remotePath(repo)),
                                                       shownHostValue(error.what()));
  }
}

void DownloadUtils::keepStagingOfThisListing(const fs::path& staging, const std::vector<Listed>& files,
                                             const std::function<fs::path(const Listed&)>& relativeOf) {
  const std::string digest = listingDigest(files);
  const fs::path record = staging / kStagedListing;
  std::error_code ignored;
  if (fs::is_directory(fs::symlink_status(staging, ignored))) {
    std::string staged;
    if (fs::is_regular_file(fs::symlink_status(record, ignored))) std::getline(std::ifstream(record), staged);
    if (staged != digest) {
      logger_.info("The repository changed since the last download; its staged files are dropped.");
      fs::remove_all(staging);
    }
  }
  for (const auto& file : files) {
    const fs::path staged = staging / relativeOf(file);
    if (!ListedContent::names(file.sha256, file.oid)) {
      // Nothing listed tells which revision an earlier download's bytes of it belong to.
      fs::path part = staged;
      part += kPartSuffix;
      std::error_code none;
      const bool wasStaged = fs::remove(staged, none);
      fs::remove(PartValidator::beside(part), none);
      if (fs::remove(part, none) || wasStaged)
        logger_.info("Dropping the staged " + shownHostValue(file.path) +
                     ": its listing names no revision to check it against");
      continue;
    }
    if (!holdsExactly(staged, file.size) || !ListedContent::differs(staged, file.sha256, file.oid)) continue;
    logger_.info("Dropping the staged " + shownHostValue(file.path) +
                 ", which differs from the content the listing names");
    fs::remove(staged);
  }
}

DownloadUtils::RepoDownloadSummary DownloadUtils::transferFiles(
    Repo repo, const fs::path& root, const std::vector<Listed>& files, const std::set<std::string>& required,
    const ProgressHandler& progress, TransferRules rules, const std::optional<std::string>& listingCut) {
  const int count = static_cast<int>(files.size());
  const std::string repository(remotePath(repo));
  logger_.info("Found " + std::to_string(count) + " files to download");
  const auto sub = subPath(repo);
  const fs::path staging = root / kStagingFolder;
  auto relativeOf = [&](const Listed& file) {
    const auto relative = RepoListing::relativePath(file.path, sub);
    if (!relative) throw HuggingFaceDownloadException::unsafePath(file.path);
    return fs::path(*relative);
  };
  auto partOf = [](fs::path staged) { return staged += kPartSuffix; };
  const auto kept = [&](const fs::path& destination, int64_t size) {
    return fileInPlace(destination) &&
           (rules.replaceOtherSizes ? holdsExactly(destination, size) : keptInFolder(destination, size));
  };

  // A required file neither in the folder nor listed fails the download before any
  // byte is fetched, so that no other file enters the folder without it.
  for (const auto& name : required) {
    const bool listed = std::any_of(files.begin(), files.end(), [&](const Listed& file) {
      const std::string relative = relativeOf(file).generic_string();
      return relative == name || relative.starts_with(name + "/");
    });
    if (listed || fileInPlace(root / name)) continue;
    // A listing cut short says so: the file may well be on the hub.
    if (listingCut)
      throw HuggingFaceDownloadException::invalidResponse(repository,
                                                          *listingCut + ", before naming " + name);
    throw HuggingFaceDownloadException::modelNotFound(name, repository);
  }

  keepStagingOfThisListing(staging, files, relativeOf);
  bool listingRecorded = false;
  RepoDownloadSummary summary;
  summary.totalFiles = count;
  uint64_t toFetch = 0;
  for (const auto& file : files) {
    summary.totalBytes += file.size;
    const fs::path relative = relativeOf(file);
    if (kept(root / relative, file.size) || holdsExactly(staging / relative, file.size)) continue;
    toFetch += static_cast<uint64_t>(file.size - std::min(heldBytes(partOf(staging / relative)), file.size));
  }
  // Checked before the first byte arrives: a listing must not fill the disk.
  const uint64_t available = fs::space(root).available;
  if (toFetch > 0 && (available < kFreeSpaceMarginBytes || toFetch > available - kFreeSpaceMarginBytes))
    throw HuggingFaceDownloadException::insufficientSpace(repository, toFetch, available);

  RepoDownloadProgress state{RepoDownloadProgress::Phase::listing,
                             0,
                             count,
                             0,
                             summary.totalBytes,
                             std::nullopt,
                             false,
                             std::nullopt};
  if (progress) progress(state);
  state.phase = RepoDownloadProgress::Phase::downloading;

  std::vector<fs::path> arrived;
  for (int i = 0; i < count; ++i) {
    throwIfStopped();
    const Listed& file = files[static_cast<std::size_t>(i)];
    const fs::path relative = relativeOf(file);
    const fs::path destination = root / relative;
    state.completedFiles = i + 1;
    state.currentPath = file.path;

    if (kept(destination, file.size)) {
      if (!holdsExactly(destination, file.size))
        logger_.info("Keeping " + shownHostValue(relative.string()) +
                     ", which differs in size from the listing's");
      ++summary.skippedFiles;
      summary.completedBytes += file.size;
      summary.reusedCachedFiles = state.reusedCachedFiles = true;
      state.completedBytes = summary.completedBytes;
      if (progress) progress(state);
      continue;
    }
    // A link in the way is never written through nor silently replaced.
    if (fs::is_symlink(fs::symlink_status(destination)))
      throw HuggingFaceDownloadException::unsafePath(file.path);
    if (fs::is_regular_file(fs::symlink_status(destination))) {
      logger_.warning("Replacing " + shownHostValue(relative.string()) + " in " + root.string() +
                      (fileInPlace(destination)
                           ? ", which failed to load and differs in size from the listing's"
                           : ", a Git LFS pointer in place of the file"));
    }
    const fs::path staged = staging / relative;
    createFolderInside(root, fs::path(kStagingFolder) / relative.parent_path(), file.path);
    for (const fs::path& own : {staged, partOf(staged)}) {
      if (fs::is_symlink(fs::symlink_status(own))) throw HuggingFaceDownloadException::unsafePath(file.path);
    }
    if (file.size == 0) {
      createEmptyFileNoFollow(staged);
    } else if (!holdsExactly(staged, file.size)) {
      const std::string url = ModelRegistry::resolveModelURL(repository, encodePath(file.path));
      // The staging notes its listing once it holds bytes for the next download to go on from.
      const auto recordListing = [&] {
        if (!std::exchange(listingRecorded, true)) recordStagedListing(staging, listingDigest(files));
      };
      try {
        downloadFileWithRetry(
            url, repository, file.path, file.size, file.sha256, file.oid, partOf(staged), kMaxAttempts,
            kInitialDelaySeconds, rules.authorizeFiles,
            [&](uint64_t held) {
              state.completedBytes = summary.completedBytes + static_cast<int64_t>(held);
              if (progress) progress(state);
            },
            [&](std::optional<std::chrono::seconds> wait) {
              state.rateLimitWait = wait;
              if (progress) progress(state);
            });
      } catch (...) {
        if (heldBytes(partOf(staged)) > 0) recordListing();
        throw;
      }
      recordListing();
      fs::rename(partOf(staged), staged);
      std::error_code ignored;
      fs::remove(PartValidator::beside(partOf(staged)), ignored);
      summary.downloadedBytes += file.size;
    }
    // What arrived whole and as listed may still be a pointer standing for the file: a mirror
    // whose listing describes the pointers it serves.
    if (tavrin::foundation::isGitLfsPointerFile(staged)) {
      fs::remove(staged);
      throw HuggingFaceDownloadException::lfsPointer(file.path, repository);
    }
    ++summary.downloadedFiles;
    summary.completedBytes += file.size;
    state.completedBytes = summary.completedBytes;
    if (progress) progress(state);
    arrived.push_back(relative);
    if ((i + 1) % 10 == 0 || i + 1 == count) {
      logger_.info("Downloaded " + std::to_string(i + 1) + "/" + std::to_string(count) + " files");
    }
  }
  // Every file is here: only now do they enter the folder, each by a rename.
  for (const fs::path& relative : arrived) {
    createFolderInside(root, relative.parent_path(), relative.string());
    if (fs::is_symlink(fs::symlink_status(root / relative)))
      throw HuggingFaceDownloadException::unsafePath(relative.string());
    fs::rename(staging / relative, root / relative);
  }
  std::error_code ignored;
  fs::remove_all(staging, ignored);
  for (const auto& name : required) {
    if (!fileInPlace(root / name)) throw HuggingFaceDownloadException::modelNotFound(name);
  }
  logger_.info("Downloaded all required models for " + std::string(folderName(repo)));
  return summary;
}

}  // namespace vocalframe::foundation
