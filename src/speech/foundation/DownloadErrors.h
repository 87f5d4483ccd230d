#pragma once
// The failures of the model downloader and of model loading, each with its
// user-facing description. Thrown to the caller; any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "speech/foundation/PackageError.h"

namespace vocalframe::foundation {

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
  // The listed files would not fit on the models' file system.
  insufficientSpace,
  // The hub failed with a server error (5xx other than 503) after every retry.
  serverError,
  // No public repository serves the model: its files can only be placed by hand.
  notPublished,
};

class HuggingFaceDownloadException : public PackageError<HuggingFaceDownloadError> {
 public:
  static HuggingFaceDownloadException rateLimited(int statusCode, const std::string& message);
  static HuggingFaceDownloadException downloadFailed(const std::string& path, const std::string& underlying);
  static HuggingFaceDownloadException modelNotFound(const std::string& path);
  static HuggingFaceDownloadException invalidResponse();
  static HuggingFaceDownloadException unsafePath(const std::string& path);
  static HuggingFaceDownloadException transferMismatch(const std::string& path, const std::string& what);
  static HuggingFaceDownloadException listingTooLarge(const std::string& repo, const std::string& what);
  static HuggingFaceDownloadException invalidFileSize(const std::string& path, int64_t size);
  static HuggingFaceDownloadException insufficientSpace(const std::string& repo, uint64_t neededBytes,
                                                        uint64_t freeBytes);
  static HuggingFaceDownloadException serverError(int statusCode, const std::string& what);
  // `folder` is where the files go by hand.
  static HuggingFaceDownloadException notPublished(const std::string& model, const std::string& folder);

  std::optional<int> statusCode() const { return statusCode_; }
  const std::string& path() const { return path_; }

 private:
  HuggingFaceDownloadException(HuggingFaceDownloadError error, std::string description, std::string path,
                               std::optional<int> statusCode = std::nullopt);
  std::string path_;
  std::optional<int> statusCode_;
};

enum class ModelLoadError { downloadFailed, cacheCorrupted, compilationFailed };

class ModelLoadException : public PackageError<ModelLoadError> {
 public:
  static ModelLoadException downloadFailed(const std::string& underlying);
  static ModelLoadException cacheCorrupted(const std::string& path, const std::string& message);
  static ModelLoadException compilationFailed(const std::string& path, const std::string& underlying);

  const std::string& path() const { return path_; }

 private:
  ModelLoadException(ModelLoadError error, std::string description, std::string path);
  std::string path_;
};

}  // namespace vocalframe::foundation
