#pragma once
// An in-memory model hub behind the downloader's transport: repository files
// with their listings built from them, file answers tagged with their revision (a strong
// ETag), and scripted answers (statuses, transport failures, short bodies) per URL.
// Records every request; a call whose stop is already requested is cancelled. Test code only.

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/GitObjectId.h"
#include "foundation/Json.h"
#include "foundation/Sha256.h"
#include "runtime/Cancellation.h"
#include "speech/foundation/ModelHubTransport.h"

namespace vocalframe::testing {

class FakeModelHub : public foundation::ModelHubTransport {
 public:
  struct Request {
    std::string url;
    foundation::HttpHeaders headers;
    foundation::HubTimeouts timeouts;
  };
  // One scripted answer: a status (with headers), a transport failure (after the
  // body cut short, when `truncateTo` is set too), or the body cut short.
  struct Answer {
    int status = 200;
    std::optional<foundation::TransportErrorKind> failure = std::nullopt;
    std::optional<std::size_t> truncateTo = std::nullopt;
    bool extraBytes = false;
    foundation::HttpHeaders headers = {};

    static Answer withStatus(int status, foundation::HttpHeaders headers = {}) {
      return {status, std::nullopt, std::nullopt, false, std::move(headers)};
    }
    static Answer dropped() { return {200, foundation::TransportErrorKind::networkConnectionLost}; }
    // `bytes` of the rest arrive, then the connection drops.
    static Answer droppedAfter(std::size_t bytes) {
      return {200, foundation::TransportErrorKind::networkConnectionLost, bytes};
    }
    static Answer cutShort(std::size_t bytes) { return {200, std::nullopt, bytes}; }
    static Answer longer() { return {200, std::nullopt, std::nullopt, true}; }
  };

  explicit FakeModelHub(std::string base = "http://hub.test") : base_(std::move(base)) {}

  // A file of `repo` (remote path) at `path`; `listedSize` overrides the size the listing gives.
  void addFile(const std::string& repo, const std::string& path, std::string content,
               std::optional<int64_t> listedSize = std::nullopt, bool withHash = false) {
    files_[repo][path] = {std::move(content), listedSize, withHash};
  }
  // Serves other bytes for a file than those its listing describes (size and hash).
  void alterServedContent(const std::string& repo, const std::string& path, std::string served) {
    files_[repo][path].served = std::move(served);
  }
  // Extra raw entries for a folder's listing, such as hostile paths.
  void addListingEntry(const std::string& repo, const std::string& folder, tavrin::foundation::Json entry) {
    extra_[repo + "|" + folder].push_back(std::move(entry));
  }
  void script(const std::string& url, std::vector<Answer> answers) {
    scripts_[url].insert(scripts_[url].end(), answers.begin(), answers.end());
  }

  std::string fileURL(const std::string& repo, const std::string& path) const {
    return base_ + "/" + repo + "/resolve/main/" + path;
  }
  // The listing asked for; this hub answers it with the folder's own entries only, as a
  // mirror that lists folder by folder does.
  std::string listingURL(const std::string& repo, const std::string& folder) const {
    return base_ + "/api/models/" + repo + "/tree/main" + (folder.empty() ? "" : "/" + folder) +
           "?recursive=true";
  }
  const std::vector<Request>& requests() const { return requests_; }
  std::size_t requestsTo(const std::string& url) const {
    std::size_t n = 0;
    for (const auto& r : requests_) n += r.url == url ? 1 : 0;
    return n;
  }

  foundation::HubResponse fetch(const std::string& url, const foundation::HttpHeaders& headers,
                                const foundation::HubTimeouts& timeouts, std::stop_token stop) override {
    if (stop.stop_requested()) throw tavrin::runtime::CancellationError();
    requests_.push_back({url, headers, timeouts});
    const Answer answer = next(url);
    if (answer.status != 200) return {answer.status, "", answer.headers};
    for (const auto& [repo, files] : files_) {
      if (const auto folder = listedFolder(url, repo); folder && isFolder(repo, *folder))
        return {200, listing(repo, *folder), {}};
      for (const auto& [path, file] : files) {
        if (url == fileURL(repo, path)) return {200, file.served.value_or(file.content), {}};
      }
    }
    return {404, "", {}};
  }

  // Continues `partial` from the bytes it holds (206, or 200 from the start); a scripted
  // short body is that many bytes of the rest.
  foundation::HubResponse download(const std::string& url, const foundation::HttpHeaders& headers,
                                   const foundation::HubTimeouts& timeouts,
                                   const std::filesystem::path& partial,
                                   std::optional<std::size_t> wholeLength, std::stop_token stop,
                                   const ByteProgress& progress = {}, const StoppedAnswer& = {}) override {
    if (stop.stop_requested()) throw tavrin::runtime::CancellationError();
    requests_.push_back({url, headers, timeouts});
    const Answer answer = next(url);
    if (answer.status != 200) return {answer.status, "", answer.headers};
    for (const auto& [repo, files] : files_) {
      for (const auto& [path, file] : files) {
        if (url != fileURL(repo, path)) continue;
        const std::string& served = file.served.value_or(file.content);
        std::error_code none;
        const std::size_t held =
            std::filesystem::exists(partial, none) ? std::filesystem::file_size(partial) : 0;
        const std::size_t from = std::min(held, served.size());
        std::string body = served.substr(from, answer.truncateTo.value_or(served.size()));
        if (answer.extraBytes) body += "and more";
        if (wholeLength && from + body.size() > *wholeLength) {
          throw foundation::TransportError(foundation::TransportErrorKind::bodyTooLarge, "body too large");
        }
        std::ofstream(partial, std::ios::binary | (from > 0 ? std::ios::app : std::ios::trunc)) << body;
        if (progress) progress(from + body.size());
        foundation::HubResponse head{from > 0 ? 206 : 200, "", answer.headers};
        // As the hub does, every file answer names its revision, unless the script names another.
        if (!head.header("ETag"))
          head.headers.emplace_back("ETag", "\"" + tavrin::foundation::sha256Hex(served) + "\"");
        if (answer.failure)
          throw foundation::TransportError(*answer.failure, "The network connection was lost.", head);
        return head;
      }
    }
    return {404, "", {}};
  }

 private:
  struct File {
    std::string content;
    std::optional<int64_t> listedSize;
    bool withHash = false;
    std::optional<std::string> served = std::nullopt;
  };

  Answer next(const std::string& url) {
    auto found = scripts_.find(url);
    if (found == scripts_.end() || found->second.empty()) return {};
    Answer answer = found->second.front();
    found->second.pop_front();
    // A failure after part of the body is the download's to raise, once the part is written.
    if (answer.failure && !answer.truncateTo)
      throw foundation::TransportError(*answer.failure, "The network connection was lost.");
    return answer;
  }

  // The folder a listing URL of `repo` asks for; nothing for any other URL. Read from the URL
  // itself, so that a hub of thousands of folders answers each listing in time linear in its own.
  std::optional<std::string> listedFolder(const std::string& url, const std::string& repo) const {
    const std::string start = base_ + "/api/models/" + repo + "/tree/main";
    const std::string end = "?recursive=true";
    if (!url.starts_with(start) || !url.ends_with(end) || url.size() < start.size() + end.size())
      return std::nullopt;
    const std::string folder = url.substr(start.size(), url.size() - start.size() - end.size());
    if (folder.empty()) return folder;
    if (folder.front() != '/') return std::nullopt;
    return folder.substr(1);
  }

  bool isFolder(const std::string& repo, const std::string& folder) const {
    if (folder.empty() || extra_.contains(repo + "|" + folder)) return true;
    const auto& files = files_.at(repo);
    return std::any_of(files.begin(), files.end(),
                       [&](const auto& file) { return file.first.starts_with(folder + "/"); });
  }

  // The folder's direct children, directories first, as the hub lists them.
  std::string listing(const std::string& repo, const std::string& folder) const {
    auto entries = tavrin::foundation::Json::array();
    const std::string prefix = folder.empty() ? "" : folder + "/";
    std::set<std::string> directories;
    for (const auto& [path, file] : files_.at(repo)) {
      if (!path.starts_with(prefix)) continue;
      const std::string rest = path.substr(prefix.size());
      if (auto slash = rest.find('/'); slash != std::string::npos)
        directories.insert(prefix + rest.substr(0, slash));
    }
    for (const auto& directory : directories)
      entries.push_back({{"path", directory}, {"type", "directory"}, {"size", 0}});
    for (const auto& [path, file] : files_.at(repo)) {
      if (!path.starts_with(prefix) || path.substr(prefix.size()).find('/') != std::string::npos) continue;
      // As the hub does, every file names its revision: its git object id, which for a large
      // file is that of the pointer standing for it.
      const auto size = file.listedSize.value_or(static_cast<int64_t>(file.content.size()));
      const auto sha256 = tavrin::foundation::sha256Hex(file.content);
      tavrin::foundation::Json entry = {
          {"path", path},
          {"type", "file"},
          {"oid", tavrin::foundation::gitBlobId(
                      file.withHash ? tavrin::foundation::gitLfsPointer(sha256, static_cast<uint64_t>(size))
                                    : file.content)},
          {"size", size}};
      if (file.withHash) entry["lfs"] = {{"oid", sha256}};
      entries.push_back(entry);
    }
    if (auto found = extra_.find(repo + "|" + folder); found != extra_.end()) {
      for (const auto& entry : found->second) entries.push_back(entry);
    }
    return entries.dump();
  }

  std::string base_;
  std::map<std::string, std::map<std::string, File>> files_;
  std::map<std::string, std::vector<tavrin::foundation::Json>> extra_;
  std::map<std::string, std::deque<Answer>> scripts_;
  std::vector<Request> requests_;
};

}  // namespace vocalframe::testing
