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

std::string loopPath(const std::string& path) { return "/loop/" + path; }

std::string resolvePath(const std::string& repo, const std::string& path) {
  return "/" + repo + "/resolve/main/" + path;
}

// The page a listing request asks for: its "cursor" query value, 0 without one.
std::size_t cursorOf(const std::string& query) {
  const auto at = query.find("cursor=");
  return at == std::string::npos ? 0 : std::stoul(query.substr(at + 7));
}

// The repository a hub request names: "<owner>/<name>" after "/api/models/", or its
// first two segments.
std::string repositoryOf(const std::string& path) {
  constexpr std::string_view api = "/api/models/";
  const std::size_t start = path.starts_with(api) ? api.size() : 1;
  const auto owner = path.find('/', start);
  if (owner == std::string::npos) return path.substr(start);
  return path.substr(start, path.find('/', owner + 1) - start);
}

}  // namespace

LoopbackModelHub::LoopbackModelHub() {
  hub_.fallback([this](const CapturedRequest& request) { return missing(request); });
}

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
    hub_.route("GET", resolvePath(repo, path), [this, repo, path](const CapturedRequest&) {
      if (auto answer = limited()) return std::move(*answer);
      std::lock_guard lock(mutex_);
      const File& file = repos_[repo][path];
      return ScriptedResponse::ok(file.served.value_or(file.content));
    });
    return;
  }
  // As the hub does, a large file's address sends the client on to the content host.
  const std::string location = "http://localhost:" + std::to_string(content_.port()) + contentPath(path);
  hub_.route("GET", resolvePath(repo, path), [this, location](const CapturedRequest&) {
    if (auto answer = limited()) return std::move(*answer);
    return ScriptedResponse::withStatus(302).header("Location", location);
  });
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
  faults_[path].push_back({Fault::Kind::cut, bytes, count});
}

void LoopbackModelHub::stallTransfers(const std::string& path, std::size_t bytes, int count) {
  std::lock_guard lock(mutex_);
  faults_[path].push_back({Fault::Kind::stall, bytes, count});
}

void LoopbackModelHub::misplaceNextRange(const std::string& path) {
  std::lock_guard lock(mutex_);
  faults_[path].push_back({Fault::Kind::misplacedRange, 0, 1});
}

void LoopbackModelHub::rateLimit(int count, std::string retryAfter) {
  std::lock_guard lock(mutex_);
  rateLimited_ = count;
  retryAfter_ = std::move(retryAfter);
}

void LoopbackModelHub::pageListings(std::size_t entries) {
  std::lock_guard lock(mutex_);
  pageEntries_ = entries;
}

void LoopbackModelHub::redirectLoop(const std::string& repo, const std::string& path) {
  const std::string there = "http://localhost:" + std::to_string(content_.port()) + loopPath(path);
  hub_.route("GET", resolvePath(repo, path), ScriptedResponse::withStatus(302).header("Location", there));
  content_.route("GET", loopPath(path),
                 ScriptedResponse::withStatus(302).header("Location", hub_.url(resolvePath(repo, path))));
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

std::vector<CapturedRequest> LoopbackModelHub::fileRequestsFor(const std::string& repo,
                                                               const std::string& path) const {
  std::vector<CapturedRequest> found;
  for (const auto& request : hub_.requests())
    if (request.path == resolvePath(repo, path)) found.push_back(request);
  return found;
}

std::optional<ScriptedResponse> LoopbackModelHub::limited() {
  std::lock_guard lock(mutex_);
  if (rateLimited_ <= 0) return std::nullopt;
  --rateLimited_;
  return ScriptedResponse::withStatus(429, "Too Many Requests").header("Retry-After", retryAfter_);
}

ScriptedResponse LoopbackModelHub::missing(const CapturedRequest& request) {
  if (auto answer = limited()) return std::move(*answer);
  const std::string repo = repositoryOf(request.path);
  bool known = false;
  {
    std::lock_guard lock(mutex_);
    known = repos_.contains(repo);
  }
  if (known)
    return ScriptedResponse::withStatus(404, "Entry not found").header("X-Error-Code", "EntryNotFound");
  // Without a token the hub cannot tell a missing repository from a private one, and says 401.
  return ScriptedResponse::withStatus(request.header("Authorization") ? 404 : 401, "Repository not found")
      .header("X-Error-Code", "RepoNotFound")
      .header("X-Error-Message", "Repository not found");
}

void LoopbackModelHub::routeListing(const std::string& repo, const std::string& folder) {
  const std::string route = "/api/models/" + repo + "/tree/main" + (folder.empty() ? "" : "/" + folder);
  hub_.route("GET", route, [this, repo, folder](const CapturedRequest& request) {
    if (auto answer = limited()) return std::move(*answer);
    return listing(repo, folder, request);
  });
}

ScriptedResponse LoopbackModelHub::listing(const std::string& repo, const std::string& folder,
                                           const CapturedRequest& request) {
  const bool recursive = request.query.find("recursive=true") != std::string::npos;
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
  if (pageEntries_ == 0)
    return ScriptedResponse::ok(entries.dump()).header("Content-Type", "application/json");
  // The hub pages long listings, each page naming the address of the next.
  const std::size_t page = cursorOf(request.query);
  const std::size_t first = std::min(page * pageEntries_, entries.size());
  const std::size_t last = std::min(first + pageEntries_, entries.size());
  auto shownPage = foundation::Json::array();
  for (std::size_t i = first; i < last; ++i) shownPage.push_back(entries[i]);
  auto answer = ScriptedResponse::ok(shownPage.dump()).header("Content-Type", "application/json");
  if (last == entries.size()) return answer;
  std::string next =
      request.path + "?" + (recursive ? "recursive=true&" : "") + "cursor=" + std::to_string(page + 1);
  return std::move(answer).header("Link", "<" + hub_.url(next) + ">; rel=\"next\"");
}

ScriptedResponse LoopbackModelHub::serveContent(const std::string& key, const CapturedRequest& request) {
  std::lock_guard lock(mutex_);
  const auto split = key.find('\n');
  const std::string path = key.substr(split + 1);
  const File& file = repos_[key.substr(0, split)][path];
  const std::string& content = file.served ? *file.served : file.content;
  std::size_t from = 0;
  const auto range = request.header("Range");
  if (range && range->starts_with("bytes=")) from = std::stoul(range->substr(6));
  if (from >= content.size() && from > 0) return ScriptedResponse::withStatus(416);
  const auto rangeOf = [&](std::size_t first) {
    return "bytes " + std::to_string(first) + "-" + std::to_string(content.size() - 1) + "/" +
           std::to_string(content.size());
  };
  auto& faults = faults_[path];
  if (!faults.empty() && (faults.front().kind != Fault::Kind::misplacedRange || range)) {
    const Fault fault = faults.front();
    if (--faults.front().count <= 0) faults.pop_front();
    if (fault.kind == Fault::Kind::misplacedRange) {
      // Streamed, so that the server library does not cut the body to the range itself.
      return ScriptedResponse::withStatus(206).header("Content-Range", rangeOf(0)).streamed({content});
    }
    auto answer = ScriptedResponse::withStatus(from > 0 ? 206 : 200);
    if (from > 0) answer = std::move(answer).header("Content-Range", rangeOf(from));
    answer = std::move(answer).streamed({content.substr(from, fault.bytes)});
    return fault.kind == Fault::Kind::cut ? std::move(answer).cut() : std::move(answer).stalled();
  }
  if (const auto pace = paces_.find(path); pace != paces_.end()) {
    auto answer = ScriptedResponse::withStatus(from > 0 ? 206 : 200);
    if (from > 0) answer = std::move(answer).header("Content-Range", rangeOf(from));
    std::vector<std::string> pieces;
    for (std::size_t at = from; at < content.size(); at += pace->second.first)
      pieces.push_back(content.substr(at, pace->second.first));
    return std::move(answer).streamed(std::move(pieces), pace->second.second);
  }
  // The server cuts a whole 206 body to the range asked for, and says so, itself.
  return ScriptedResponse::withStatus(from > 0 ? 206 : 200, content);
}

}  // namespace tavrin::testsupport
