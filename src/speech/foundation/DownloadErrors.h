#pragma once
// The failures of the model downloader and of model loading, each with its
// user-facing description. Thrown to the caller; any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/UnicodeText.h"
#include "speech/foundation/PackageError.h"

namespace vocalframe::foundation {

// Every message of the downloader quotes a host's value only through this.
using tavrin::foundation::shownHostValue;

enum class HuggingFaceDownloadError {
  rateLimited,
  downloadFailed,
  modelNotFound,
  invalidResponse,
  // A listed path that would land outside its repository folder.
  unsafePath,
  // A transfer whose size or content hash differs from the listing's.
  transferMismatch,
  // A listing past the bounds of one repository: too many entries, too many
  // listing requests, or sizes that add up beyond what can be counted.
  listingTooLarge,
  // A listed size no model file can have (not above 0 and below 2^53).
  invalidFileSize,
  // A selected file's listed SHA-256 that is not 64 hexadecimal digits.
  invalidListedHash,
  // The listed files would not fit on the models' file system.
  insufficientSpace,
  // The hub failed with a server error (5xx other than 503) after every retry.
  serverError,
  // No public repository serves the model: its files can only be placed by hand.
  notPublished,
  // The hub has no such repository (or none the token sent may read).
  repositoryNotFound,
  // A file served as the pointer text that stands for a large file in its repository (Git LFS),
  // not as the file: a mirror filled without its large files. Another attempt gets the same.
  lfsPointer,
};

class HuggingFaceDownloadException : public PackageError<HuggingFaceDownloadError> {
 public:
  // `retryAfter`: how long the hub asked to wait before the next request, when it said.
  static HuggingFaceDownloadException rateLimited(
      int statusCode, const std::string& message,
      std::optional<std::chrono::seconds> retryAfter = std::nullopt);
  // `limited` asked for a wait longer than a download waits (`most`).
  static HuggingFaceDownloadException rateLimitedTooLong(const HuggingFaceDownloadException& limited,
                                                         std::chrono::seconds most);
  static HuggingFaceDownloadException downloadFailed(const std::string& path, const std::string& underlying);
  // A file of `repository` that could not be fetched.
  static HuggingFaceDownloadException downloadFailed(const std::string& path, const std::string& repository,
                                                     const std::string& underlying);
  static HuggingFaceDownloadException modelNotFound(const std::string& path);
  // A required file the listing of `repository` lacks.
  static HuggingFaceDownloadException modelNotFound(const std::string& path, const std::string& repository);
  static HuggingFaceDownloadException repositoryNotFound(const std::string& repository, int statusCode,
                                                         bool tokenSent);
  static HuggingFaceDownloadException invalidResponse();
  // What was wrong with an answer about `repository`.
  static HuggingFaceDownloadException invalidResponse(const std::string& repository, const std::string& what);
  static HuggingFaceDownloadException unsafePath(const std::string& path);
  // `retryable`: whether another attempt can mend it (a cut body can; a copy the hub
  // serves short, or a second copy with the wrong hash, cannot).
  static HuggingFaceDownloadException transferMismatch(const std::string& path, const std::string& repository,
                                                       const std::string& what, bool retryable = true);
  // A file that arrived whole, its bytes other than the listing's hash (or, for a file the
  // listing gives no hash of, its git object id) says (a transfer mismatch too).
  static HuggingFaceDownloadException contentMismatch(const std::string& path, const std::string& repository,
                                                      bool retryable, bool byObjectId = false);
  static HuggingFaceDownloadException listingTooLarge(const std::string& repo, const std::string& what);
  static HuggingFaceDownloadException invalidFileSize(const std::string& path, int64_t size);
  // A "size" of `path` that the listing lacks (nothing) or that is no whole number (as written).
  static HuggingFaceDownloadException invalidFileSize(const std::string& path,
                                                      const std::optional<std::string>& listed);
  // `value`, listed as the SHA-256 of `path`, is not 64 hexadecimal digits.
  static HuggingFaceDownloadException invalidListedHash(const std::string& path, std::string_view value);
  static HuggingFaceDownloadException insufficientSpace(const std::string& repo, uint64_t neededBytes,
                                                        uint64_t freeBytes);
  static HuggingFaceDownloadException serverError(int statusCode, const std::string& what);
  // `path` of `repository` arrived as a Git LFS pointer.
  static HuggingFaceDownloadException lfsPointer(const std::string& path, const std::string& repository);
  // `folder` is where the files go by hand.
  static HuggingFaceDownloadException notPublished(const std::string& model, const std::string& folder);

  std::optional<int> statusCode() const { return statusCode_; }
  const std::string& path() const { return path_; }
  std::optional<std::chrono::seconds> retryAfter() const { return retryAfter_; }
  // False for a failure another attempt cannot mend.
  bool retryable() const { return retryable_; }

 private:
  HuggingFaceDownloadException(HuggingFaceDownloadError error, std::string description, std::string path,
                               std::optional<int> statusCode = std::nullopt);
  std::string path_;
  std::optional<int> statusCode_;
  std::optional<std::chrono::seconds> retryAfter_;
  bool retryable_ = true;
};

// `unloadable`: a model file does not load, nor does a fresh copy of it from the hub;
// neither a retry nor another download mends that.
enum class ModelLoadError { downloadFailed, cacheCorrupted, compilationFailed, unloadable };

class ModelLoadException : public PackageError<ModelLoadError> {
 public:
  static ModelLoadException downloadFailed(const std::string& underlying);
  static ModelLoadException cacheCorrupted(const std::string& path, const std::string& message);
  static ModelLoadException compilationFailed(const std::string& path, const std::string& underlying);
  // `path`: the model file; `underlying`: why its fresh copy did not load.
  static ModelLoadException unloadable(const std::string& path, const std::string& underlying);

  const std::string& path() const { return path_; }
  // Why the runtime refused the file, for compilationFailed.
  const std::string& underlying() const { return underlying_; }

 private:
  ModelLoadException(ModelLoadError error, std::string description, std::string path);
  std::string path_;
  std::string underlying_;
};

}  // namespace vocalframe::foundation
