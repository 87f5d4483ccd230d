#pragma once
// A model hub on loopback that answers as the public one does, for tests of model
// downloads: the recursive tree listing (`GET /api/models/<repo>/tree/main?recursive=true`,
// a JSON array of {type, oid, size, path} with an "lfs" record {oid: SHA-256, size} for
// large files, whose "oid" is the git blob id of the pointer standing for them, that of
// their bytes for other files; paged with `Link: <...>; rel="next"` when asked to), file requests
// (`GET /<repo>/resolve/main/<path>`) that answer small files themselves and send large
// ones with a 302 to a second server on another host name ("localhost"), which honours
// Range requests with 206 (and If-Range: a range of another revision is answered whole),
// tags every file answer with its revision ("ETag"), and answers a range past the end 416
// with the length ("Content-Range: bytes */<length>"). A repository it does not have
// answers 401 with "X-Error-Code: RepoNotFound" when no token is sent and 404 when one is;
// a file it does not have, 404 with "X-Error-Code: EntryNotFound". Scripted faults of real
// networks: transfers cut or stalled after some bytes, a 206 from another offset than
// asked for, rate limits with Retry-After, a redirect loop, a slow link's paced transfer;
// and of hubs and mirrors gone wrong: a file updated between two transfers, listings
// without hashes or "lfs" records, naming a file twice (alike or with another object id),
// in overlapping, cycling or endlessly repeated pages, with a next page on another host or
// named relative to the page, a listing without end, bodies compressed wherever the request
// allows it (or even where it does not), transfers tagged weakly, not at all, anew at every
// transfer or by two back ends each their own way, files dated in place of a tag (and not
// again in a 206, or again without the answer's own date), ranges answered whatever If-Range
// names, a range of another revision under the same tag, hashes in upper case, object ids of
// the forms other hubs write, a malformed SHA-256 in an "lfs" record, a listing that is no
// array, a 416 that states no length, pointers served in place of large files.
// Files are added before requests arrive; the request lists can be read from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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
  // The next `count` transfers of `path` send `bytes` bytes of their body, then nothing
  // more, the connection kept open.
  void stallTransfers(const std::string& path, std::size_t bytes, int count = 1);
  // The next transfer of `path` asked for a range answers 206 with the whole file, from 0.
  void misplaceNextRange(const std::string& path);
  // The next transfer of `path` asked for a range answers 206 under the file's own tag with
  // the bytes of `other` from the offset asked for up to the file's length, stating the
  // length of `other` as the complete one, as a host that mixes two revisions does.
  void answerNextRangeFrom(const std::string& path, std::string other);
  // The next `count` requests to the hub answer 429 with "Retry-After: <retryAfter>".
  void rateLimit(int count, std::string retryAfter);
  // Listings come in pages of `entries` entries, each naming the next in a Link header;
  // each page after the first repeats the last `overlap` entries of the page before.
  void pageListings(std::size_t entries, std::size_t overlap = 0);
  // A page of a paged listing names the first as its next: the last one, or the one `after`
  // pages in.
  void cyclePages(std::size_t after = 0);
  // A paged listing names its next page by a reference relative to the page's own address
  // ("main?recursive=true&cursor=1").
  void relativeNextLinks();
  // Every page of a paged listing holds the entries of the first, and names a next page at
  // an address of its own, without end.
  void repeatFirstPage();
  // A paged listing names its next page on another host name ("localhost").
  void pageOnAnotherHost();
  // Listings send entries without end, as a hostile hub would.
  void endlessListings();
  // The listing names `path` twice: the second time alike, or with another object id.
  void listTwice(const std::string& repo, const std::string& path, bool otherObjectId = false);
  // Listings give neither hashes nor object ids, as a mirror may.
  void listWithoutHashes();
  // Listings give object ids but no "lfs" records (so no SHA-256), as a mirror may.
  void listWithoutLfsRecords();
  // Listings give hashes and object ids in upper-case hexadecimal, as a mirror may.
  void listInUpperCase();
  // How listings write object ids ("oid"): as the public hub does, git's SHA-1 ids (a blob id
  // for a file, that of its pointer for a large one; a tree id for a folder); or as other hubs
  // that speak its interface do: a large file's SHA-256 (its "lfs" record's oid) as its id, an
  // empty id for a folder, 32 hexadecimal digits of an MD5's form for every object, or the
  // 64-digit ids of a git repository in the SHA-256 object format.
  enum class ObjectIds { gitSha1, lfsHashOfLargeFiles, emptyForFolders, md5, gitSha256 };
  void listObjectIds(ObjectIds form);
  // The "lfs" record of `path` lists `oid` as its SHA-256, whatever its form.
  void listLfsOid(const std::string& repo, const std::string& path, std::string oid);
  // How the content host tags transfers of `path`: a strong ETag (as the hub does), a weak
  // one (`W/"..."`, which If-Range never matches), or none; a new strong tag at every
  // transfer, from a host that answers a range whatever If-Range names; the strong tags of
  // two back ends in turn, each answering If-Range by its own; or no tag but a
  // "Last-Modified" date, a day before the answer's "Date" or in the same second (If-Range
  // naming that date is answered with the range), or a day before and named in whole answers
  // only: a 206 carries its "Date" and "Content-Range" but not the date again, as a partial
  // answer to If-Range need not; or a day before, a 206 naming the date again but without a
  // "Date" of its own. For the next `count` transfers, or for all when `count` is 0.
  enum class Validator {
    strong,
    weak,
    none,
    newAtEveryTransfer,
    twoBackEnds,
    modifiedDayBefore,
    modifiedThisSecond,
    modifiedDayBeforeInWholeAnswers,
    modifiedDayBeforeUndatedRanges
  };
  void tagTransfers(const std::string& path, Validator form, int count = 0);
  // Ranges of `path` are answered whatever If-Range names, as a host (or a cache before it)
  // that does not evaluate If-Range answers them.
  void ignoreIfRange(const std::string& path);
  // Whole transfers of `path` are sent gzip-coded, whatever the request's Accept-Encoding
  // says, as a misconfigured server may.
  void codeDespiteIdentity(const std::string& path);
  // The file's content becomes `content` (its listing too): at once, or once the content
  // host answered `afterTransfers` more transfers of it.
  void updateFile(const std::string& repo, const std::string& path, std::string content,
                  int afterTransfers = 0);
  // The next transfer of `path` asked for a range answers 416, stating the file's length, or
  // stating none (no "Content-Range"), as a server may.
  void refuseNextRange(const std::string& path, bool statingLength = true);
  // A mirror filled by a clone without its large files: each large file of `repo` is listed and
  // served as the pointer that stands for it in the repository.
  void servePointers(const std::string& repo);
  // Listings come as an object that holds the entries ({"entries": [...]}), not as an array.
  void listAsObject();
  // Listings and whole files are sent gzip-compressed to every request that does not
  // refuse it (a request without Accept-Encoding accepts every coding).
  void compressBodies();
  // Requests for `path` of `repo` are sent on to the content host, which sends them back.
  void redirectLoop(const std::string& repo, const std::string& path);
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
  // The hub's requests for the file `path` of `repo`.
  std::vector<CapturedRequest> fileRequestsFor(const std::string& repo, const std::string& path) const;

 private:
  struct File {
    std::string content;
    bool large = false;
    std::optional<std::int64_t> listedSize;
    std::optional<std::string> served;
    std::optional<std::string> listedLfsOid;
    bool listedTwice = false;
    bool twiceWithOtherObjectId = false;
    // An update waiting for the transfers before it.
    std::optional<std::pair<std::string, int>> update;
  };
  struct Fault {
    enum class Kind {
      cut,
      stall,
      misplacedRange,
      refusedRange,
      refusedRangeWithoutLength,
      otherRevisionRange
    };
    Kind kind;
    std::size_t bytes;
    int count;
    std::string other = {};
  };
  void routeListing(const std::string& repo, const std::string& folder);
  ScriptedResponse listing(const std::string& repo, const std::string& folder,
                           const CapturedRequest& request);
  ScriptedResponse serveContent(const std::string& path, const CapturedRequest& request);
  // The answer's body compressed, when bodies are and the request allows it.
  ScriptedResponse compressedIfAllowed(ScriptedResponse answer, const CapturedRequest& request) const;
  // The rate limit's answer, when one is due.
  std::optional<ScriptedResponse> limited();
  ScriptedResponse missing(const CapturedRequest& request);

  LoopbackHttpServer hub_;
  LoopbackHttpServer content_;
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::string, File>> repos_;                        // guarded by mutex_
  std::map<std::string, std::deque<Fault>> faults_;                                 // guarded by mutex_
  std::map<std::string, std::pair<std::size_t, std::chrono::milliseconds>> paces_;  // guarded by mutex_
  int rateLimited_ = 0;                                                             // guarded by mutex_
  std::string retryAfter_;                                                          // guarded by mutex_
  std::size_t pageEntries_ = 0;               // guarded by mutex_; 0: one page
  std::size_t pageOverlap_ = 0;               // guarded by mutex_
  bool cyclePages_ = false;                   // guarded by mutex_
  std::size_t cycleAfter_ = 0;                // guarded by mutex_; 0: after the last page
  bool relativeLinks_ = false;                // guarded by mutex_
  bool repeatFirstPage_ = false;              // guarded by mutex_
  bool withoutLfs_ = false;                   // guarded by mutex_
  bool upperCase_ = false;                    // guarded by mutex_
  ObjectIds objectIds_ = ObjectIds::gitSha1;  // guarded by mutex_
  std::set<std::string> ignoresIfRange_;      // guarded by mutex_
  std::map<std::string, std::pair<Validator, int>> validatorForms_;  // guarded by mutex_; 0: every transfer
  std::map<std::string, int> transfers_;                             // guarded by mutex_; of each path
  std::set<std::string> codedDespiteIdentity_;                       // guarded by mutex_
  bool pageElsewhere_ = false;                                       // guarded by mutex_
  bool endlessListings_ = false;                                     // guarded by mutex_
  bool withoutHashes_ = false;                                       // guarded by mutex_
  bool compress_ = false;                                            // guarded by mutex_
  bool listAsObject_ = false;                                        // guarded by mutex_
};

}  // namespace tavrin::testsupport
