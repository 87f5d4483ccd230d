#pragma once
// Single files (assets) fetched by plain URL, outside the repository scheme: a
// component describes each asset once (where from, where to, whether an
// existing copy will do, and how the received bytes are written), and `ensure`
// makes sure it is present. Also a one-shot fetch of a small resource into
// memory. The caller supplies the transport and the logger; no state is kept,
// and there are no retries. Blocking; any thread.

#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "speech/foundation/AppLogger.h"
#include "speech/foundation/ModelHubTransport.h"
#include "speech/foundation/PackageError.h"

namespace vocalframe::foundation::AssetDownloader {

// Receives the body in memory, with the destination.
using DataTransfer = std::function<void(const std::string& body, const std::filesystem::path& destination)>;
// Receives a temporary file holding the body, with the destination.
using FileTransfer =
    std::function<void(const std::filesystem::path& temporary, const std::filesystem::path& destination)>;
// How the body reaches the destination: in memory (`data`) or as a file (`file`).
class TransferMode {
 public:
  static TransferMode data(DataTransfer transfer) {
    TransferMode mode;
    mode.transfer_.emplace<DataTransfer>(std::move(transfer));
    return mode;
  }
  static TransferMode file(FileTransfer transfer) {
    TransferMode mode;
    mode.transfer_.emplace<FileTransfer>(std::move(transfer));
    return mode;
  }
  const DataTransfer* dataTransfer() const { return std::get_if<DataTransfer>(&transfer_); }
  const FileTransfer* fileTransfer() const { return std::get_if<FileTransfer>(&transfer_); }

 private:
  TransferMode() = default;
  std::variant<DataTransfer, FileTransfer> transfer_;
};

struct Descriptor {
  std::string description;
  std::string remoteURL;
  std::filesystem::path destinationURL;
  bool skipIfExists = true;
  TransferMode transferMode;
};

// Writes the bytes to the destination atomically.
void writeData(const std::string& body, const std::filesystem::path& destination);
// Replaces the destination by the temporary file.
void moveFile(const std::filesystem::path& temporary, const std::filesystem::path& destination);

enum class Error { invalidResponse };
// "Unexpected response (status <status>) while downloading <description>"; -1: not HTTP.
class AssetDownloaderException : public PackageError<Error> {
 public:
  AssetDownloaderException(const std::string& description, int statusCode);
  int statusCode() const { return statusCode_; }

 private:
  int statusCode_;
};

// The destination, fetched unless an existing file will do.
std::filesystem::path ensure(const Descriptor& descriptor, ModelHubTransport& transport,
                             const AppLogger& logger);
std::string fetchData(const std::string& url, const std::string& description, ModelHubTransport& transport,
                      const AppLogger& logger);

}  // namespace vocalframe::foundation::AssetDownloader
