#pragma once
// How the model downloader reads what the hub answers besides a body: the wait a
// rate limit asks for, the next page of a listing, the revision of the file an answer
// holds (a validator to continue it under), and the failure an unsuccessful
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

// Whether `text` is a strong entity tag: an opaque tag in its quotes ("..."), without the
// weak "W/" before it. Any other form, an unquoted one included, is no entity tag.
bool isStrongEntityTag(std::string_view text);

// What names the revision the answer's bytes belong to strongly enough to continue them
// (If-Range): its entity tag ("ETag") when strong; from a host that sends no entity tag (an
// unquoted "ETag" is none), its "Last-Modified" date when that is at least a second before the
// answer's "Date", so that the file cannot have changed twice within the second the date
// names. Nothing otherwise.
std::optional<std::string> strongValidator(const HubResponse& answer);

// Which revision a 206 answer to a request for the rest of `asked` (If-Range: a strong
// validator) holds, by what it names.
enum class Continuation {
  // It names `asked`: the same strong tag, or the date asked for again as its "Last-Modified"
  // (that date was judged strong when it came, so it names one revision, "Date" or not).
  ofAsked,
  // `asked` is a date, and the answer names no revision (no entity tag, no date): a host
  // sends the range only while the date names the file, and need not repeat it in a partial
  // answer, but a host that ignores If-Range sends one too. Only a check of the content can
  // tell which it is.
  unnamed,
  // Anything else: another revision, or none named where one must be.
  ofAnother,
};
Continuation continuation(const HubResponse& answer, const std::string& asked);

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
