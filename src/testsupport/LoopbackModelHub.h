#pragma once
// A model hub on loopback that answers as the public one does, for tests of model
// downloads: the recursive tree listing (`GET /api/models/<repo>/tree/main?recursive=true`,
// a JSON array of {type, oid, size, path} with an "lfs" record {oid: SHA-256, size} for
// large files), file requests (`GET /<repo>/resolve/main/<path>`) that answer small files
// themselves and send large ones with a 302 to a second server on another host name
// ("localhost"), which honours Range requests with 206, and scripted cuts and paces of a
// large file's transfer. Unknown repositories and files answer 404. Files are added before
// requests arrive; the request lists can be read from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/LoopbackHttpServer.h"

namespace tavrin::testsupport {

class LoopbackModelHub {
 public:
  LoopbackModelHub();

  // A file of `repo`; `large` ones are listed with their SHA-256 and served by the content host.
  void addFile(const std::string& repo, const std::string& path, std::string content, bool large);
  // Every regular file below `folder`, each large when it holds more than `largeFrom` bytes.
  void addFolder(const std::string& repo, const std::filesystem::path& folder, std::size_t largeFrom = 1024);
  // The next `count` transfers of `path` from the content host end after `bytes` bytes of
  // their body, the connection closed as a dropped one would be.
  void cutTransfers(const std::string& path, std::size_t bytes, int count = 1);
  // Transfers of `path` from the content host send its body `bytes` at a time, one piece every
  // `interval`, as a slow link does.
  void paceTransfers(const std::string& path, std::size_t bytes, std::chrono::milliseconds interval);
  // Faults of a hub gone wrong: a listed size other than the file's, served bytes other
  // than those the listing describes.
  void listSize(const std::string& repo, const std::string& path, std::int64_t size);
  void serveInstead(const std::string& repo, const std::string& path, std::string served);

  // "http://127.0.0.1:<port>": the registry address the app is pointed at.
  std::string url() const { return hub_.url(""); }
  std::vector<CapturedRequest> hubRequests() const { return hub_.requests(); }
  std::vector<CapturedRequest> contentRequests() const { return content_.requests(); }
  // The content host's transfers of `path`, of any repository, in order.
  std::vector<CapturedRequest> contentRequestsFor(const std::string& path) const;

 private:
  struct File {
    std::string content;
    bool large = false;
    std::optional<std::int64_t> listedSize;
    std::optional<std::string> served;
  };
  void routeListing(const std::string& repo, const std::string& folder);
  std::string listing(const std::string& repo, const std::string& folder, bool recursive) const;
  ScriptedResponse serveContent(const std::string& path, const CapturedRequest& request);

  LoopbackHttpServer hub_;
  LoopbackHttpServer content_;
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::string, File>> repos_;                        // guarded by mutex_
  std::map<std::string, std::pair<std::size_t, int>> cuts_;                         // guarded by mutex_
  std::map<std::string, std::pair<std::size_t, std::chrono::milliseconds>> paces_;  // guarded by mutex_
};

}  // namespace tavrin::testsupport
