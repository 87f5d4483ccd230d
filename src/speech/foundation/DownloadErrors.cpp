#include "speech/foundation/DownloadErrors.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "foundation/ByteCountText.h"

namespace vocalframe::foundation {

using Download = HuggingFaceDownloadException;

Download::HuggingFaceDownloadException(HuggingFaceDownloadError error, std::string description,
                                       std::string path, std::optional<int> statusCode)
    : PackageError(error, std::move(description)), path_(std::move(path)), statusCode_(statusCode) {}

Download Download::rateLimited(int statusCode, const std::string& message,
                               std::optional<std::chrono::seconds> retryAfter) {
  Download error{HuggingFaceDownloadError::rateLimited, "Hugging Face rate limit encountered: " + message, "",
                 statusCode};
  error.retryAfter_ = retryAfter;
  return error;
}

Download Download::rateLimitedTooLong(const Download& limited, std::chrono::seconds most) {
  const auto asked = limited.retryAfter().value_or(most);
  return {HuggingFaceDownloadError::rateLimited,
          std::string(limited.what()) + "; the model hub asks to wait " + std::to_string(asked.count()) +
              " s, longer than a download waits (" + std::to_string(most.count()) + " s). Retry later",
          limited.path(), limited.statusCode()};
}

Download Download::downloadFailed(const std::string& path, const std::string& underlying) {
  return {HuggingFaceDownloadError::downloadFailed,
          "Failed to download " + shownHostValue(path) + ": " + underlying, path};
}

Download Download::downloadFailed(const std::string& path, const std::string& repository,
                                  const std::string& underlying) {
  return {HuggingFaceDownloadError::downloadFailed,
          "Failed to download " + shownHostValue(path) + " from " + repository + ": " + underlying, path};
}

Download Download::modelNotFound(const std::string& path) {
  return {HuggingFaceDownloadError::modelNotFound, "Model file not found: " + shownHostValue(path), path};
}

Download Download::modelNotFound(const std::string& path, const std::string& repository) {
  return {HuggingFaceDownloadError::modelNotFound,
          "Model file not found: " + shownHostValue(path) + " is not in the listing of " + repository, path};
}

Download Download::repositoryNotFound(const std::string& repository, int statusCode, bool tokenSent) {
  return {HuggingFaceDownloadError::repositoryNotFound,
          "The model hub has no repository " + repository +
              (tokenSent ? " that the access token in HF_TOKEN may read" : "") + " (HTTP " +
              std::to_string(statusCode) + ")",
          repository, statusCode};
}

Download Download::invalidResponse() {
  return {HuggingFaceDownloadError::invalidResponse, "Received an invalid response from Hugging Face.", ""};
}

Download Download::invalidResponse(const std::string& repository, const std::string& what) {
  return {HuggingFaceDownloadError::invalidResponse,
          "Received an invalid response from Hugging Face for " + repository + ": " + what + ".", repository};
}

Download Download::unsafePath(const std::string& path) {
  return {HuggingFaceDownloadError::unsafePath,
          "Refused a listed file outside its repository folder: " + shownHostValue(path), path};
}

Download Download::transferMismatch(const std::string& path, const std::string& repository,
                                    const std::string& what, bool retryable) {
  Download error{HuggingFaceDownloadError::transferMismatch,
                 "Incomplete download of " + shownHostValue(path) + " from " + repository + ": " + what,
                 path};
  error.retryable_ = retryable;
  return error;
}

Download Download::contentMismatch(const std::string& path, const std::string& repository, bool retryable,
                                   bool byObjectId) {
  Download error{HuggingFaceDownloadError::transferMismatch,
                 "The download of " + shownHostValue(path) + " from " + repository +
                     " arrived whole, but its content differs from the listing's " +
                     (byObjectId ? "git object id" : "hash"),
                 path};
  error.retryable_ = retryable;
  return error;
}

Download Download::listingTooLarge(const std::string& repo, const std::string& what) {
  return {HuggingFaceDownloadError::listingTooLarge, "The listing of " + repo + " " + what + ".", ""};
}

Download Download::invalidFileSize(const std::string& path, int64_t size) {
  return {HuggingFaceDownloadError::invalidFileSize,
          "Refused the listed size " + std::to_string(size) + " of " + shownHostValue(path), path};
}

Download Download::invalidFileSize(const std::string& path, const std::optional<std::string>& listed) {
  if (!listed)
    return {HuggingFaceDownloadError::invalidFileSize,
            "Refused " + shownHostValue(path) + ": its listing gives no size", path};
  // A whole number too large to count is said as it is.
  const std::string_view digits = std::string_view(*listed).substr(listed->starts_with('-') ? 1 : 0);
  const bool whole = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                    [](unsigned char c) { return std::isdigit(c) != 0; });
  return {HuggingFaceDownloadError::invalidFileSize,
          "Refused the listed size " + shownHostValue(*listed) + " of " + shownHostValue(path) +
              (whole ? "" : ": it is not a whole number"),
          path};
}

Download Download::invalidListedHash(const std::string& path, std::string_view value) {
  return {HuggingFaceDownloadError::invalidListedHash,
          "Refused the listed SHA-256 \"" + shownHostValue(value) + "\" of " + shownHostValue(path) +
              ": it is not 64 hexadecimal digits",
          path};
}

Download Download::insufficientSpace(const std::string& repo, uint64_t neededBytes, uint64_t freeBytes) {
  using tavrin::foundation::fileByteCountText;
  return {HuggingFaceDownloadError::insufficientSpace,
          "Not enough disk space for " + repo + ": the download needs " +
              fileByteCountText(static_cast<int64_t>(neededBytes)) +
              " and leaves 1 GiB free, but the disk has " +
              fileByteCountText(static_cast<int64_t>(freeBytes)) + " free",
          ""};
}

Download Download::serverError(int statusCode, const std::string& what) {
  return {HuggingFaceDownloadError::serverError,
          "The model hub failed with HTTP " + std::to_string(statusCode) + " while " + what, "", statusCode};
}

Download Download::lfsPointer(const std::string& path, const std::string& repository) {
  return {HuggingFaceDownloadError::lfsPointer,
          "The model hub serves Git LFS pointers in place of the files of " + repository + ": " +
              shownHostValue(path) +
              " arrived as a pointer, not as the file (a mirror filled without its "
              "large files)",
          path};
}

Download Download::notPublished(const std::string& model, const std::string& folder) {
  return {HuggingFaceDownloadError::notPublished,
          "No public repository serves " + model + "; place its files in " + folder + " by hand", folder};
}

ModelLoadException::ModelLoadException(ModelLoadError error, std::string description, std::string path)
    : PackageError(error, std::move(description)), path_(std::move(path)) {}

ModelLoadException ModelLoadException::downloadFailed(const std::string& underlying) {
  return {ModelLoadError::downloadFailed, underlying, ""};
}

ModelLoadException ModelLoadException::cacheCorrupted(const std::string& path, const std::string& message) {
  return {ModelLoadError::cacheCorrupted, message, path};
}

ModelLoadException ModelLoadException::unloadable(const std::string& path, const std::string& underlying) {
  const std::filesystem::path file(path);
  return {ModelLoadError::unloadable,
          file.filename().string() + " in " + file.parent_path().string() +
              " does not load, nor does a fresh copy from the model hub: " + underlying,
          path};
}

ModelLoadException ModelLoadException::compilationFailed(const std::string& path,
                                                         const std::string& underlying) {
  ModelLoadException error{ModelLoadError::compilationFailed,
                           "Failed to compile model at " + path + ": " + underlying, path};
  error.underlying_ = underlying;
  return error;
}

}  // namespace vocalframe::foundation
