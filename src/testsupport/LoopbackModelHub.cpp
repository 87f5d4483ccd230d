#include "testsupport/LoopbackModelHub.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "foundation/Json.h"
#include "foundation/Sha256.h"

namespace tavrin::testsupport {
namespace {

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string contentPath(const std::string& path) { return "/lfs/" + path; }

}  // namespace

LoopbackModelHub::LoopbackModelHub() = default;

void LoopbackModelHub::addFile(const std::string& repo, const std::string& path, std::string content,
                               bool large) {
  {
    std::lock_guard lock(mutex_);
    repos_[repo][path] = {std::move(content), large, std::nullopt, std::nullopt};
  }
  for (std::string folder = parentOf(path);; folder = parentOf(folder)) {
    routeListing(repo, folder);
    if (folder.empty()) break;
  }
  if (!large) {
    hub_.route("GET", "/" + repo + "/resolve/main/" + path, [this, repo, path](const CapturedRequest&) {
      std::lock_guard lock(mutex_);
      const File& file = repos_[repo][path];
      return ScriptedResponse::ok(file.served.value_or(file.content));
    });
    return;
  }
  // As the hub does, a large file's address sends the client on to the content host.
  const std::string location = "http://localhost:" + std::to_string(content_.port()) + contentPath(path);
  hub_.route("GET", "/" + repo + "/resolve/main/" + path,
             ScriptedResponse::withStatus(302).header("Location", location));
  content_.route("GET", contentPath(path), [this, repo, path](const CapturedRequest& request) {
    return serveContent(repo + "\n" + path, request);
  });
}

void LoopbackModelHub::addFolder(const std::string& repo, const std::filesystem::path& folder,
                                 std::size_t largeFrom) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string content = bytes.str();
    addFile(repo, entry.path().lexically_relative(folder).generic_string(), content,
            content.size() > largeFrom);
  }
}

void LoopbackModelHub::cutTransfers(const std::string& path, std::size_t bytes, int count) {
  std::lock_guard lock(mutex_);
  cuts_[path] = {bytes, count};
}

void LoopbackModelHub::paceTransfers(const std::string& path, std::size_t bytes,
                                     std::chrono::milliseconds interval) {
  std::lock_guard lock(mutex_);
  paces_[path] = {std::max<std::size_t>(bytes, 1), interval};
}

void LoopbackModelHub::listSize(const std::string& repo, const std::string& path, std::int64_t size) {
  std::lock_guard lock(mutex_);
  repos_[repo][path].listedSize = size;
}

void LoopbackModelHub::serveInstead(const std::string& repo, const std::string& path, std::string served) {
  std::lock_guard lock(mutex_);
  repos_[repo][path].served = std::move(served);
}

std::vector<CapturedRequest> LoopbackModelHub::contentRequestsFor(const std::string& path) const {
  std::vector<CapturedRequest> found;
  for (const auto& request : content_.requests())
    if (request.path == contentPath(path)) found.push_back(request);
  return found;
}

void LoopbackModelHub::routeListing(const std::string& repo, const std::string& folder) {
  const std::string route = "/api/models/" + repo + "/tree/main" + (folder.empty() ? "" : "/" + folder);
  hub_.route("GET", route, [this, repo, folder](const CapturedRequest& request) {
    const bool recursive = request.query.find("recursive=true") != std::string::npos;
    return ScriptedResponse::ok(listing(repo, folder, recursive)).header("Content-Type", "application/json");
  });
}

std::string LoopbackModelHub::listing(const std::string& repo, const std::string& folder,
                                      bool recursive) const {
  std::lock_guard lock(mutex_);
  const std::string prefix = folder.empty() ? "" : folder + "/";
  const auto& files = repos_.at(repo);
  const auto shown = [&](const std::string& path) {
    return path.starts_with(prefix) && (recursive || path.find('/', prefix.size()) == std::string::npos);
  };
  std::set<std::string> folders;
  for (const auto& [path, file] : files)
    for (std::string parent = parentOf(path); parent.size() > folder.size(); parent = parentOf(parent))
      if (shown(parent)) folders.insert(parent);
  auto entries = foundation::Json::array();
  for (const auto& path : folders)
    entries.push_back({{"type", "directory"},
                       {"oid", foundation::sha256Hex(path).substr(0, 40)},
                       {"size", 0},
                       {"path", path}});
  for (const auto& [path, file] : files) {
    if (!shown(path)) continue;
    const auto sha256 = foundation::sha256Hex(file.content);
    const auto size = file.listedSize.value_or(static_cast<std::int64_t>(file.content.size()));
    foundation::Json entry = {
        {"type", "file"}, {"oid", sha256.substr(0, 40)}, {"size", size}, {"path", path}};
    if (file.large) entry["lfs"] = {{"oid", sha256}, {"size", size}, {"pointerSize", 134}};
    entries.push_back(std::move(entry));
  }
  return entries.dump();
}

ScriptedResponse LoopbackModelHub::serveContent(const std::string& key, const CapturedRequest& request) {
  std::lock_guard lock(mutex_);
  const auto split = key.find('\n');
  const std::string path = key.substr(split + 1);
  const File& file = repos_[key.substr(0, split)][path];
  const std::string& content = file.served ? *file.served : file.content;
  std::size_t from = 0;
  if (const auto range = request.header("Range"); range && range->starts_with("bytes="))
    from = std::stoul(range->substr(6));
  if (from >= content.size() && from > 0) return ScriptedResponse::withStatus(416);
  auto answer = ScriptedResponse::withStatus(from > 0 ? 206 : 200);
  if (from > 0)
    answer = std::move(answer).header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                           std::to_string(content.size() - 1) + "/" +
                                                           std::to_string(content.size()));
  if (auto cut = cuts_.find(path); cut != cuts_.end() && cut->second.second > 0) {
    --cut->second.second;
    return std::move(answer).streamed({content.substr(from, cut->second.first)}).cut();
  }
  if (const auto pace = paces_.find(path); pace != paces_.end()) {
    std::vector<std::string> pieces;
    for (std::size_t at = from; at < content.size(); at += pace->second.first)
      pieces.push_back(content.substr(at, pace->second.first));
    return std::move(answer).streamed(std::move(pieces), pace->second.second);
  }
  // The server cuts a whole 206 body to the range asked for, and says so, itself.
  return ScriptedResponse::withStatus(from > 0 ? 206 : 200, content);
}

}  // namespace tavrin::testsupport
