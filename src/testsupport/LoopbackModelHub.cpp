#include "testsupport/LoopbackModelHub.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include <zlib.h>

#include "foundation/GitObjectId.h"
#include "foundation/Json.h"
#include "foundation/Sha256.h"
#include "testsupport/Deflated.h"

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

// The revision tag of a file's bytes, as the hub gives it: their SHA-256 in quotes.
std::string entityTag(const std::string& content) { return "\"" + foundation::sha256Hex(content) + "\""; }

std::string gzipped(const std::string& bytes) { return deflated(bytes, Z_BEST_SPEED, 15 + 16); }

// The modification date of files on hosts that send one in place of a tag, and the dates of
// their answers: a day later, or within the same second.
constexpr const char* kHubFilesModifiedAt = "Sun, 01 Mar 2026 08:05:09 GMT";
constexpr const char* kHubAnswersADayLater = "Mon, 02 Mar 2026 08:05:09 GMT";

}  // namespace

LoopbackModelHub::LoopbackModelHub() {
  hub_.fallback([this](const CapturedRequest& request) { return missing(request); });
}

void LoopbackModelHub::addFile(const std::string& repo, const std::string& path, std::string content,
                               bool large) {
  {
    std::lock_guard lock(mutex_);
    repos_[repo][path] = {std::move(content), large, std::nullopt, std::nullopt,
                          std::nullopt,       false, false,        std::nullopt};
  }
  for (std::string folder = parentOf(path);; folder = parentOf(folder)) {
    routeListing(repo, folder);
    if (folder.empty()) break;
  }
  if (!large) {
    hub_.route("GET", resolvePath(repo, path), [this, repo, path](const CapturedRequest& request) {
      if (auto answer = limited()) return std::move(*answer);
      std::lock_guard lock(mutex_);
      const File& file = repos_[repo][path];
      const std::string& served = file.served.value_or(file.content);
      return compressedIfAllowed(ScriptedResponse::ok(served).header("ETag", entityTag(served)), request);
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

void LoopbackModelHub::answerNextRangeFrom(const std::string& path, std::string other) {
  std::lock_guard lock(mutex_);
  faults_[path].push_back({Fault::Kind::otherRevisionRange, 0, 1, std::move(other)});
}

void LoopbackModelHub::rateLimit(int count, std::string retryAfter) {
  std::lock_guard lock(mutex_);
  rateLimited_ = count;
  retryAfter_ = std::move(retryAfter);
}

void LoopbackModelHub::pageListings(std::size_t entries, std::size_t overlap) {
  std::lock_guard lock(mutex_);
  pageEntries_ = entries;
  pageOverlap_ = overlap;
}

void LoopbackModelHub::cyclePages(std::size_t after) {
  std::lock_guard lock(mutex_);
  cyclePages_ = true;
  cycleAfter_ = after;
}

void LoopbackModelHub::relativeNextLinks() {
  std::lock_guard lock(mutex_);
  relativeLinks_ = true;
}

void LoopbackModelHub::repeatFirstPage() {
  std::lock_guard lock(mutex_);
  repeatFirstPage_ = true;
}

void LoopbackModelHub::pageOnAnotherHost() {
  std::lock_guard lock(mutex_);
  pageElsewhere_ = true;
}

void LoopbackModelHub::endlessListings() {
  std::lock_guard lock(mutex_);
  endlessListings_ = true;
}

void LoopbackModelHub::listTwice(const std::string& repo, const std::string& path, bool otherObjectId) {
  std::lock_guard lock(mutex_);
  repos_[repo][path].listedTwice = true;
  repos_[repo][path].twiceWithOtherObjectId = otherObjectId;
}

void LoopbackModelHub::listWithoutHashes() {
  std::lock_guard lock(mutex_);
  withoutHashes_ = true;
}

void LoopbackModelHub::listWithoutLfsRecords() {
  std::lock_guard lock(mutex_);
  withoutLfs_ = true;
}

void LoopbackModelHub::listInUpperCase() {
  std::lock_guard lock(mutex_);
  upperCase_ = true;
}

void LoopbackModelHub::listObjectIds(ObjectIds form) {
  std::lock_guard lock(mutex_);
  objectIds_ = form;
}

void LoopbackModelHub::listLfsOid(const std::string& repo, const std::string& path, std::string oid) {
  std::lock_guard lock(mutex_);
  repos_[repo][path].listedLfsOid = std::move(oid);
}

void LoopbackModelHub::ignoreIfRange(const std::string& path) {
  std::lock_guard lock(mutex_);
  ignoresIfRange_.insert(path);
}

void LoopbackModelHub::tagTransfers(const std::string& path, Validator form, int count) {
  std::lock_guard lock(mutex_);
  validatorForms_[path] = {form, count};
}

void LoopbackModelHub::codeDespiteIdentity(const std::string& path) {
  std::lock_guard lock(mutex_);
  codedDespiteIdentity_.insert(path);
}

void LoopbackModelHub::updateFile(const std::string& repo, const std::string& path, std::string content,
                                  int afterTransfers) {
  std::lock_guard lock(mutex_);
  File& file = repos_[repo][path];
  if (afterTransfers > 0) {
    file.update.emplace(std::move(content), afterTransfers);
  } else {
    file.content = std::move(content);
  }
}

void LoopbackModelHub::refuseNextRange(const std::string& path, bool statingLength) {
  std::lock_guard lock(mutex_);
  faults_[path].push_back(
      {statingLength ? Fault::Kind::refusedRange : Fault::Kind::refusedRangeWithoutLength, 0, 1});
}

void LoopbackModelHub::servePointers(const std::string& repo) {
  std::vector<std::pair<std::string, std::string>> pointers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [path, file] : repos_[repo])
      if (file.large)
        pointers.emplace_back(
            path, foundation::gitLfsPointer(foundation::sha256Hex(file.content), file.content.size()));
  }
  for (auto& [path, pointer] : pointers) addFile(repo, path, std::move(pointer), false);
}

void LoopbackModelHub::listAsObject() {
  std::lock_guard lock(mutex_);
  listAsObject_ = true;
}

void LoopbackModelHub::compressBodies() {
  std::lock_guard lock(mutex_);
  compress_ = true;
}

ScriptedResponse LoopbackModelHub::compressedIfAllowed(ScriptedResponse answer,
                                                       const CapturedRequest& request) const {
  const auto accepted = request.header("Accept-Encoding");
  if (!compress_ || (accepted && accepted->find("gzip") == std::string::npos)) return answer;
  answer.body = gzipped(answer.body);
  return std::move(answer).header("Content-Encoding", "gzip");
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
  if (endlessListings_) {
    std::string entries;
    while (entries.size() < 65536) entries += R"({"type": "file", "path": "again.bin", "size": 1},)";
    // Not plain "application/json": the server library would compress it without end.
    return ScriptedResponse::ok()
        .header("Content-Type", "application/json; charset=utf-8")
        .streamed({"[", entries})
        .repeated();
  }
  const auto& files = repos_.at(repo);
  const auto shown = [&](const std::string& path) {
    return path.starts_with(prefix) && (recursive || path.find('/', prefix.size()) == std::string::npos);
  };
  std::set<std::string> folders;
  for (const auto& [path, file] : files)
    for (std::string parent = parentOf(path); parent.size() > folder.size(); parent = parentOf(parent))
      if (shown(parent)) folders.insert(parent);
  const auto listedHex = [&](std::string hex) {
    if (upperCase_)
      std::transform(hex.begin(), hex.end(), hex.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return hex;
  };
  const auto gitFormat = objectIds_ == ObjectIds::gitSha256 ? foundation::GitObjectFormat::sha256
                                                            : foundation::GitObjectFormat::sha1;
  // A folder's id stands for its tree, which the listing's client never reads.
  const auto folderId = [&](const std::string& path) -> std::string {
    const std::string digest = foundation::sha256Hex(path);
    switch (objectIds_) {
      case ObjectIds::emptyForFolders:
        return "";
      case ObjectIds::md5:
        return digest.substr(0, 32);
      case ObjectIds::gitSha256:
        return digest;
      case ObjectIds::gitSha1:
      case ObjectIds::lfsHashOfLargeFiles:
        break;
    }
    return digest.substr(0, 40);
  };
  // As the public hub does, a large file's id is that of the pointer standing for it in the
  // repository, other than where a hub lists it otherwise.
  const auto fileId = [&](const File& file, const std::string& sha256, std::int64_t size) {
    if (objectIds_ == ObjectIds::md5) return foundation::sha256Hex(file.content).substr(0, 32);
    if (objectIds_ == ObjectIds::lfsHashOfLargeFiles && file.large) return sha256;
    return foundation::gitBlobId(
        file.large ? foundation::gitLfsPointer(sha256, static_cast<std::uint64_t>(size)) : file.content,
        gitFormat);
  };
  auto entries = foundation::Json::array();
  for (const auto& path : folders)
    entries.push_back(
        {{"type", "directory"}, {"oid", listedHex(folderId(path))}, {"size", 0}, {"path", path}});
  for (const auto& [path, file] : files) {
    if (!shown(path)) continue;
    const auto sha256 = foundation::sha256Hex(file.content);
    const auto size = file.listedSize.value_or(static_cast<std::int64_t>(file.content.size()));
    foundation::Json entry = {{"type", "file"}, {"size", size}, {"path", path}};
    if (!withoutHashes_) entry["oid"] = listedHex(fileId(file, sha256, size));
    if (file.large && !withoutHashes_ && !withoutLfs_)
      entry["lfs"] = {
          {"oid", file.listedLfsOid.value_or(listedHex(sha256))}, {"size", size}, {"pointerSize", 134}};
    if (file.listedTwice) entries.push_back(entry);
    if (file.twiceWithOtherObjectId) entry["oid"] = foundation::sha256Hex(sha256).substr(0, 40);
    entries.push_back(std::move(entry));
  }
  // Compressed by this hub itself only where asked to; the server library compresses
  // plain JSON for clients that accept it.
  const auto answerWith = [&](const foundation::Json& shown) {
    const std::string body = listAsObject_ ? foundation::Json{{"entries", shown}}.dump() : shown.dump();
    return compressedIfAllowed(
        ScriptedResponse::ok(body).header("Content-Type",
                                          compress_ ? "application/json; charset=utf-8" : "application/json"),
        request);
  };
  if (pageEntries_ == 0) return answerWith(entries);
  // The hub pages long listings, each page naming the address of the next.
  const std::size_t page = cursorOf(request.query);
  const std::size_t step = pageEntries_ - std::min(pageOverlap_, pageEntries_ - 1);
  const std::size_t first = repeatFirstPage_ ? 0 : std::min(page * step, entries.size());
  const std::size_t last = std::min(first + pageEntries_, entries.size());
  auto shownPage = foundation::Json::array();
  for (std::size_t i = first; i < last; ++i) shownPage.push_back(entries[i]);
  auto answer = answerWith(shownPage);
  const bool lastPage = last == entries.size() && !repeatFirstPage_;
  const bool backToFirst = cyclePages_ && (cycleAfter_ == 0 ? lastPage : page + 1 == cycleAfter_);
  if (lastPage && !backToFirst) return answer;
  // The page after the last, when pages cycle, is the first: the listing's own address.
  std::string query = recursive ? "recursive=true" : "";
  if (!backToFirst) query += (query.empty() ? "" : "&") + std::string("cursor=") + std::to_string(page + 1);
  const std::string next = request.path + (query.empty() ? "" : "?" + query);
  std::string link =
      pageElsewhere_ ? "http://localhost:" + std::to_string(hub_.port()) + next : hub_.url(next);
  // Relative to the page: its last segment, with the next page's query.
  if (relativeLinks_) link = next.substr(request.path.rfind('/') + 1);
  return std::move(answer).header("Link", "<" + link + ">; rel=\"next\"");
}

ScriptedResponse LoopbackModelHub::serveContent(const std::string& key, const CapturedRequest& request) {
  std::lock_guard lock(mutex_);
  const auto split = key.find('\n');
  const std::string path = key.substr(split + 1);
  File& file = repos_[key.substr(0, split)][path];
  // Read before an update that this transfer brings due: its bytes are of the revision before.
  const std::string content = file.served ? *file.served : file.content;
  if (file.update && --file.update->second <= 0) {
    file.content = std::move(file.update->first);
    file.update.reset();
  }
  const std::string strongTag = entityTag(content);
  Validator form = Validator::strong;
  if (const auto scripted = validatorForms_.find(path); scripted != validatorForms_.end()) {
    form = scripted->second.first;
    if (scripted->second.second > 0 && --scripted->second.second == 0) validatorForms_.erase(scripted);
  }
  const int transfer = transfers_[path]++;
  // The transfer's tag and dates, and what If-Range must name for the range to be answered
  // (nothing: never); a host that does not evaluate If-Range answers every range.
  std::optional<std::string> tag = strongTag;
  std::optional<std::string> rangeIfNamed = strongTag;
  bool evaluatesIfRange = true;
  std::optional<std::string> answeredAt;
  switch (form) {
    case Validator::strong:
      break;
    case Validator::weak:
      tag = "W/" + strongTag;
      rangeIfNamed.reset();
      break;
    case Validator::none:
      tag.reset();
      rangeIfNamed.reset();
      break;
    case Validator::newAtEveryTransfer:
      tag = "\"" + foundation::sha256Hex(content) + "-" + std::to_string(transfer) + "\"";
      evaluatesIfRange = false;
      break;
    case Validator::twoBackEnds:
      if (transfer % 2 == 1) tag = rangeIfNamed = "\"" + foundation::sha256Hex(content) + "-b\"";
      break;
    case Validator::modifiedDayBefore:
    case Validator::modifiedThisSecond:
    case Validator::modifiedDayBeforeInWholeAnswers:
    case Validator::modifiedDayBeforeUndatedRanges:
      tag.reset();
      rangeIfNamed = kHubFilesModifiedAt;
      answeredAt = form == Validator::modifiedThisSecond ? kHubFilesModifiedAt : kHubAnswersADayLater;
      break;
  }
  const bool datedInRanges = form != Validator::modifiedDayBeforeInWholeAnswers;
  const bool rangesWithoutDate = form == Validator::modifiedDayBeforeUndatedRanges;
  if (ignoresIfRange_.contains(path)) evaluatesIfRange = false;
  std::size_t from = 0;
  const auto range = request.header("Range");
  if (range && range->starts_with("bytes=")) from = std::stoul(range->substr(6));
  // A range of another revision than the one named is answered with the whole file, and so is
  // one whose revision has no strong validator to be named by.
  if (const auto ifRange = request.header("If-Range"); ifRange && evaluatesIfRange && ifRange != rangeIfNamed)
    from = 0;
  const auto tagged = [&](ScriptedResponse answer) {
    if (tag) answer = std::move(answer).header("ETag", *tag);
    if (answeredAt && (answer.status != 206 || datedInRanges))
      answer = std::move(answer).header("Last-Modified", kHubFilesModifiedAt);
    if (answeredAt && (answer.status != 206 || !rangesWithoutDate))
      answer = std::move(answer).header("Date", *answeredAt);
    return answer;
  };
  const auto refused = [&] {
    return ScriptedResponse::withStatus(416).header("Content-Range",
                                                    "bytes */" + std::to_string(content.size()));
  };
  if (from >= content.size() && from > 0) return refused();
  const auto rangeOf = [&](std::size_t first) {
    return "bytes " + std::to_string(first) + "-" + std::to_string(content.size() - 1) + "/" +
           std::to_string(content.size());
  };
  const auto answerFrom = [&] {
    auto answer = tagged(ScriptedResponse::withStatus(from > 0 ? 206 : 200));
    if (from > 0) answer = std::move(answer).header("Content-Range", rangeOf(from));
    return answer;
  };
  auto& faults = faults_[path];
  const bool ranged = from > 0;
  const bool rangesOnly = !faults.empty() && (faults.front().kind == Fault::Kind::misplacedRange ||
                                              faults.front().kind == Fault::Kind::refusedRange ||
                                              faults.front().kind == Fault::Kind::refusedRangeWithoutLength ||
                                              faults.front().kind == Fault::Kind::otherRevisionRange);
  if (!faults.empty() && (ranged || !rangesOnly)) {
    const Fault fault = faults.front();
    if (--faults.front().count <= 0) faults.pop_front();
    if (fault.kind == Fault::Kind::refusedRange) return refused();
    if (fault.kind == Fault::Kind::refusedRangeWithoutLength) return ScriptedResponse::withStatus(416);
    if (fault.kind == Fault::Kind::otherRevisionRange) {
      return tagged(ScriptedResponse::withStatus(206))
          .header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                       std::to_string(content.size() - 1) + "/" +
                                       std::to_string(fault.other.size()))
          .streamed({fault.other.substr(from, content.size() - from)});
    }
    if (fault.kind == Fault::Kind::misplacedRange) {
      // Streamed, so that the server library does not cut the body to the range itself.
      return tagged(ScriptedResponse::withStatus(206))
          .header("Content-Range", rangeOf(0))
          .streamed({content});
    }
    auto answer = answerFrom().streamed({content.substr(from, fault.bytes)});
    return fault.kind == Fault::Kind::cut ? std::move(answer).cut() : std::move(answer).stalled();
  }
  if (const auto pace = paces_.find(path); pace != paces_.end()) {
    std::vector<std::string> pieces;
    for (std::size_t at = from; at < content.size(); at += pace->second.first)
      pieces.push_back(content.substr(at, pace->second.first));
    return answerFrom().streamed(std::move(pieces), pace->second.second);
  }
  if (!ranged && codedDespiteIdentity_.contains(path))
    return tagged(ScriptedResponse::ok(gzipped(content))).header("Content-Encoding", "gzip");
  // Streamed when a range was asked for, so that the server library does not cut the body to it.
  if (range && !ranged) return tagged(ScriptedResponse::ok()).streamed({content});
  if (!ranged) return compressedIfAllowed(tagged(ScriptedResponse::ok(content)), request);
  // The server cuts a whole 206 body to the range asked for, and says so, itself.
  return tagged(ScriptedResponse::withStatus(206, content));
}

}  // namespace tavrin::testsupport
