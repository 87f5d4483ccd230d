#pragma once
// The app's one HTTP client: whole-body requests, line-by-line streams and downloads to a
// file, as tasks on the runtime. Transfers run on the client's own network thread; results
// come back on the awaiting task's executor. Failures are thrown as HttpError (an
// unsuccessful status included, with its body kept up to a bound); cancelling the awaiting
// task aborts the transfer and throws HttpError with kind cancelled. Any thread.

#include "foundation/HttpError.h"
#include "foundation/HttpLineStream.h"
#include "foundation/HttpRequest.h"
#include "foundation/HttpTransferEngine.h"
#include "runtime/Task.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

namespace tavrin::foundation {

// How far a download has come: the bytes written and the length the server declared.
struct DownloadProgress {
  std::uint64_t completedBytes = 0;
  std::optional<std::uint64_t> totalBytes;

  bool operator==(const DownloadProgress&) const = default;
};

// Called on the client's network thread; must return quickly.
using DownloadProgressHandler = std::function<void(const DownloadProgress&)>;

class HttpClient {
 public:
  struct Limits {
    // Whole-body requests without their own maxBodyBytes.
    std::size_t maxBodyBytes = 32 * 1024 * 1024;
    // What an HttpError keeps of the body of an unsuccessful status.
    std::size_t maxErrorBodyBytes = 64 * 1024;
    // The longest line a stream accepts.
    std::size_t maxLineBytes = 4 * 1024 * 1024;
    // A download reports its progress each time it has written another step: this many
    // bytes or a hundredth of the declared length, whichever is larger, and once more when
    // the whole body is written. Coarse, so a listener may save what it is told.
    std::size_t downloadProgressStepBytes = 4 * 1024 * 1024;
    // While bytes arrive, a report comes at least this often even short of a step, so that a
    // listener can tell a slow transfer from one that stopped.
    std::chrono::milliseconds downloadProgressLongestQuiet{1000};
  };

  HttpClient() : HttpClient(Limits{}) {}
  // `resolve`: fixed name answers for tests (see HttpTransferEngine::ResolveList).
  explicit HttpClient(Limits limits, HttpTransferEngine::ResolveList resolve = {})
      : limits_(limits), engine_(std::move(resolve)) {}

  // The response with its whole body, for a status 200 to 299.
  runtime::Task<HttpResponse> send(HttpRequest request);

  // Starts a request whose body is read line by line as it arrives. Destroying the
  // stream aborts the transfer.
  HttpLineStream streamLines(HttpRequest request);

  // Writes the body into a new file in `destination`'s folder and renames it to
  // `destination` (replacing what was there) once the whole body arrived with a status
  // 200 to 299. On any failure the destination is untouched and the new file removed.
  // `progress`, when given, hears of the body written in coarse steps (see Limits).
  runtime::Task<HttpResponseHead> download(HttpRequest request, std::filesystem::path destination,
                                           DownloadProgressHandler progress = {});

  // Continues a download into `file`, which keeps what arrived even when the transfer
  // fails, so that a later call goes on from there: when the file holds bytes, asks for the
  // rest (a Range request) and appends an answer 206 whose Content-Range starts where the
  // file ends and, when `wholeLength` is given, states it as the complete length; another
  // 206 empties the file and fails with unexpectedRange. An answer 200 replaces the file's
  // content. `maxBodyBytes` bounds the whole file. An unsuccessful status (416 included)
  // leaves the file as it was; a failure after a successful head keeps that head in the
  // error. `progress` hears of the bytes the file holds and the length it will have, in the
  // coarse steps above.
  runtime::Task<HttpResponseHead> continueDownload(HttpRequest request, std::filesystem::path file,
                                                   DownloadProgressHandler progress = {},
                                                   std::optional<std::uint64_t> wholeLength = std::nullopt);

 private:
  Limits limits_;
  HttpTransferEngine engine_;
};

}  // namespace tavrin::foundation
