#pragma once
// Reading a model hub's repository listing: its JSON entries, the address of its
// next page, which folders to descend into and which files to fetch for a model
// family, and the check that a listed path stays inside its repository folder
// (listings are untrusted). Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "speech/foundation/Repo.h"

namespace vocalframe::foundation::RepoListing {

struct Entry {
  std::string path;
  std::string type;  // "file" or "directory"
  // Nothing when the listing gives none, or one that this does not hold: no whole number, or
  // one beyond its range, which `unreadSize` then gives as written (its JSON).
  std::optional<int64_t> size;
  std::optional<std::string> unreadSize;
  // The "oid" of a file's "lfs" record as listed (a value that is no string, as its JSON),
  // which names its content's SHA-256 (contentSha256 reads it).
  std::optional<std::string> lfsOid;
  // A file's git object id (the blob id of its content, or of the pointer standing for a large
  // file), in lower case, when the listing gives one of git's form (GitObjectFormat): it changes
  // whenever the content does, listed hash or not. Ids of other forms (a large file's SHA-256,
  // an MD5) and folders' ids name nothing this download checks, and are not kept.
  std::optional<std::string> oid;
};

// The entries of one folder's listing, in order. A body that is not JSON throws the parser's
// error; one that is JSON but not an array of objects throws NotEntries. Values of a form the
// download does not rely on are passed over, never refused.
struct NotEntries : std::runtime_error {
  NotEntries() : std::runtime_error("the listing is JSON, but not an array of entries") {}
};
std::vector<Entry> parse(std::string_view body);

// The SHA-256 a file's entry names for its content, in lower case: hexadecimal digits carry no
// case. Nothing when it names none. Throws HuggingFaceDownloadException (invalidListedHash)
// naming the file and the value when the value listed is not 64 hexadecimal digits: called
// for the files a download fetches, which rely on it.
std::optional<std::string> contentSha256(const Entry& file);

// The target of the `rel="next"` link of a "Link" header value
// (`<address>; rel="next"`, links separated by commas); nothing when there is none.
std::optional<std::string> nextPage(std::string_view linkHeader);

// S + "/" + N + "/" with a sub-path S, else N + "/", for each required name N.
std::vector<std::string> requiredPrefixes(const std::optional<std::string_view>& subPath,
                                          const std::set<std::string>& requiredNames);

bool shouldDescend(const std::string& directory, const std::optional<std::string_view>& subPath,
                   const std::vector<std::string>& prefixes);
// Selects what the family loads: a required file (or its external weights
// "<name>.data"), a file below a required folder, or one of `optionalNames`, the
// files its loader reads when they are there; every file when nothing is required.
// Paths are below the sub-path, when there is one.
bool shouldSelect(const std::string& file, const std::optional<std::string_view>& subPath,
                  const std::vector<std::string>& prefixes, const std::set<std::string>& requiredNames,
                  const std::set<std::string>& optionalNames);

// Longer listed paths are refused: no model file needs one, and a hostile
// listing could otherwise hand every later step text of any length.
inline constexpr std::size_t kMaxListedPathBytes = 1024;

// The path below the repository folder: the listed path without a leading
// sub-path. Nothing when the path is absolute, longer than kMaxListedPathBytes,
// has an empty, "." or ".." segment, or holds a backslash or NUL.
std::optional<std::string> relativePath(const std::string& listedPath,
                                        const std::optional<std::string_view>& subPath);
bool isSafe(const std::string& listedPath);

}  // namespace vocalframe::foundation::RepoListing
