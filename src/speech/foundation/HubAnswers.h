#pragma once
// How the model downloader reads what the hub answers besides a body: the wait a
// rate limit asks for, the next page of a listing, and the failure an unsuccessful
// status stands for, named by its cause (the public hub answers a repository it does
// not have with 401 and "X-Error-Code: RepoNotFound" when no token is sent, with 404
// when one is). Functions of the answer alone (and of the clock, for a date); any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "speech/foundation/DownloadErrors.h"
#include "speech/foundation/ModelHubTransport.h"

namespace vocalframe::foundation::HubAnswers {

// The wait a "Retry-After" value asks for, in whole seconds rounded up: a number of
// seconds or an HTTP date, measured from `now`. Nothing when there is none or it
// cannot be read; a date already past asks for no wait.
std::optional<std::chrono::seconds> retryAfter(std::optional<std::string_view> value,
                                               std::chrono::system_clock::time_point now);

// The address of the listing's next page ("Link: <...>; rel="next""), a URI reference
// resolved against `current`. Nothing when there is no next page. Throws `invalidResponse` naming
// `repository` for one on another scheme, host or port: the hub token goes with every
// listing request.
std::optional<std::string> nextPageURL(const std::string& current, std::optional<std::string_view> linkHeader,
                                       const std::string& repository);

// What names the revision the answer's bytes belong to strongly enough to continue them
// (If-Range): its entity tag ("ETag") unless weak; from a host that sends no tag, its
// "Last-Modified" date when that is at least a second before the answer's "Date", so that the
// file cannot have changed twice within the second the date names. Nothing otherwise.
std::optional<std::string> strongValidator(const HubResponse& answer);

// The revision an answer to a request that asked for the rest of `asked` (If-Range) is of:
// its strong validator; for a 206 to a date that names neither a tag nor a date of its own,
// that date, since a host sends the range only while the date still names the file, and
// need not repeat the date in a partial answer.
std::optional<std::string> answeredRevision(const HubResponse& answer, const std::string& asked);

// The length a 416 answer states its resource has ("Content-Range: bytes */<length>");
// nothing when it states none that can be read.
std::optional<std::int64_t> unsatisfiedRangeLength(const HubResponse& answer);

// What a request was for: a listing of `repository`, or its file `file`.
struct Request {
  std::string repository;
  std::optional<std::string> file;
  // The address asked for, named in some failures.
  std::string url;
  bool tokenSent = false;
};

// The failure an answer without success stands for.
HuggingFaceDownloadException failure(const HubResponse& answer, const Request& request);

}  // namespace vocalframe::foundation::HubAnswers
