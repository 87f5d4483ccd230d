#include "foundation/HttpClient.h"

#include "foundation/HttpBodyLimits.h"
#include "runtime/Completion.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>

namespace tavrin::foundation {
namespace {

// The new file a download is written to, beside its destination so that the final rename
// stays within one file system. Removed unless committed.
class PartialFile {
 public:
  explicit PartialFile(std::filesystem::path destination) : destination_(std::move(destination)) {
    std::random_device random;
    for (int attempt = 0; attempt < 8 && file_ == nullptr; ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, ".%08x.part", random());
      path_ = destination_;
      path_ += suffix;
      file_ = std::fopen(path_.c_str(), "wbx");
    }
    if (file_ == nullptr) throw HttpError::fileSystem("cannot create a file beside " + destination_.string());
  }
  ~PartialFile() { discard(); }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  std::optional<HttpError> write(std::string_view chunk) {
    if (std::fwrite(chunk.data(), 1, chunk.size(), file_) == chunk.size()) return std::nullopt;
    return HttpError::fileSystem("cannot write " + path_.string());
  }

  std::optional<HttpError> commit() {
    const bool closed = std::fclose(std::exchange(file_, nullptr)) == 0;
    std::error_code error;
    if (closed) std::filesystem::rename(path_, destination_, error);
    if (!closed || error)
      return HttpError::fileSystem("cannot move the download to " + destination_.string());
    committed_ = true;
    return std::nullopt;
  }

  void discard() {
    if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
    std::error_code ignored;
    if (!committed_) std::filesystem::remove(path_, ignored);
  }

 private:
  std::filesystem::path destination_;
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

// Finishes a transfer into `done`: the error, an unsuccessful status with its kept body, or
// the value `success` makes.
template <class T, class Success>
void settle(runtime::Completion<T>& done, std::optional<HttpError> error, const HttpResponseHead& head,
            std::string& errorBody, Success&& success) {
  if (!error && !head.isSuccess()) error = HttpError::httpStatus(head, std::move(errorBody));
  if (error) {
    done.reject(std::make_exception_ptr(std::move(*error)));
  } else {
    done.resolve(success());
  }
}

// Hands a download's progress on in coarse steps, and now and then between them while bytes arrive.
class ProgressSteps {
 public:
  ProgressSteps(DownloadProgressHandler handler, std::size_t minimumStep,
                std::chrono::milliseconds longestQuiet)
      : handler_(std::move(handler)),
        minimumStep_(std::max<std::size_t>(minimumStep, 1)),
        longestQuiet_(longestQuiet) {}

  // `base`: the bytes the file held before this body, counted in every report.
  void start(const HttpResponseHead& head, std::uint64_t base = 0) {
    if (!head.isSuccess()) return;
    base_ = base;
    const auto length = declaredLength(head);
    if (length) total_ = base + *length;
    step_ = std::max(minimumStep_, static_cast<std::size_t>(total_.value_or(0) / 100));
    next_ = step_;
    lastReport_ = std::chrono::steady_clock::now();
  }

  void wrote(std::size_t written) {
    if (step_ == 0) return;
    if (base_ + written >= next_) {
      next_ = ((base_ + written) / step_ + 1) * step_;
    } else if (std::chrono::steady_clock::now() - lastReport_ < longestQuiet_) {
      return;
    }
    report(written);
  }

  // The whole body is written.
  void finished(std::size_t written) {
    if (!reported_ || *reported_ != written) report(written);
  }

 private:
  DownloadProgressHandler handler_;
  std::size_t minimumStep_;
  std::chrono::milliseconds longestQuiet_;
  std::chrono::steady_clock::time_point lastReport_{};
  std::size_t step_ = 0;
  std::uint64_t next_ = 0;
  std::uint64_t base_ = 0;
  std::optional<std::uint64_t> total_;
  std::optional<std::size_t> reported_;

  void report(std::size_t written) {
    reported_ = written;
    lastReport_ = std::chrono::steady_clock::now();
    if (handler_) handler_(DownloadProgress{base_ + written, total_});
  }
};

// What a 206 answer's "Content-Range: bytes <first>-<last>/<complete>" states: the first
// byte it holds and the complete length ("*", none known, gives nothing).
struct StatedRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> complete;
};

std::optional<StatedRange> statedRange(const HttpResponseHead& head) {
  const auto range = head.header("Content-Range");
  if (!range || !range->starts_with("bytes ")) return std::nullopt;
  const char* at = range->data() + 6;
  const char* const end = range->data() + range->size();
  const auto number = [&](std::uint64_t& value, char after) {
    const auto [stop, error] = std::from_chars(at, end, value);
    if (error != std::errc() || stop == end || *stop != after) return false;
    at = stop + 1;
    return true;
  };
  StatedRange stated;
  std::uint64_t last = 0;
  if (!number(stated.first, '-') || !number(last, '/') || last < stated.first) return std::nullopt;
  if (std::string_view(at, end) == "*") return stated;
  std::uint64_t complete = 0;
  const auto [stop, error] = std::from_chars(at, end, complete);
  if (error != std::errc() || stop != end || complete <= last) return std::nullopt;
  stated.complete = complete;
  return stated;
}

// Whether a 206 answer follows on from a file that holds `held` bytes of one `wholeLength`
// long (when known): it starts where the file ends and states the same complete length.
bool followsOn(const HttpResponseHead& head, std::uint64_t held, std::optional<std::uint64_t> wholeLength) {
  const auto stated = statedRange(head);
  return stated && stated->first == held && (!wholeLength || stated->complete == wholeLength);
}

// The file a continued download appends to. Unlike a new download's file it is kept
// whatever happens: what arrived is what the next attempt need not fetch again.
class ContinuedFile {
 public:
  explicit ContinuedFile(std::filesystem::path path) : path_(std::move(path)) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path_, error);
    held_ = error ? 0 : size;
  }
  ~ContinuedFile() { close(); }
  ContinuedFile(const ContinuedFile&) = delete;
  ContinuedFile& operator=(const ContinuedFile&) = delete;

  std::uint64_t held() const { return held_; }

  // Appends after what the file holds, or replaces it.
  std::optional<HttpError> open(bool append) {
    file_ = std::fopen(path_.c_str(), append ? "ab" : "wb");
    if (file_ == nullptr) return HttpError::fileSystem("cannot write " + path_.string());
    if (!append) held_ = 0;
    return std::nullopt;
  }

  std::optional<HttpError> write(std::string_view chunk) {
    if (std::fwrite(chunk.data(), 1, chunk.size(), file_) == chunk.size()) return std::nullopt;
    return HttpError::fileSystem("cannot write " + path_.string());
  }

  std::optional<HttpError> close() {
    if (file_ == nullptr) return std::nullopt;
    if (std::fclose(std::exchange(file_, nullptr)) == 0) return std::nullopt;
    return HttpError::fileSystem("cannot write " + path_.string());
  }

 private:
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::uint64_t held_ = 0;
};

}  // namespace

runtime::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  struct Exchange {
    HttpResponse response;
    runtime::Completion<HttpResponse> done;
  };
  auto exchange = std::make_shared<Exchange>();
  const std::size_t limit = request.maxBodyBytes.value_or(limits_.maxBodyBytes);
  const std::size_t errorBound = limits_.maxErrorBodyBytes;
  engine_.start(
      std::move(request),
      TransferCallbacks{[exchange, limit](const HttpResponseHead& head) -> std::optional<HttpError> {
                          exchange->response.head = head;
                          return head.isSuccess() ? declaredLengthExceeds(head, limit) : std::nullopt;
                        },
                        [exchange, limit, errorBound](std::string_view chunk) -> std::optional<HttpError> {
                          auto& [head, body] = exchange->response;
                          if (!head.isSuccess()) return keepErrorBody(head, body, chunk, errorBound);
                          if (body.size() + chunk.size() > limit) return HttpError::responseTooLarge(limit);
                          body.append(chunk);
                          return std::nullopt;
                        },
                        [exchange](std::optional<HttpError> error) {
                          auto& response = exchange->response;
                          settle(exchange->done, std::move(error), response.head, response.body,
                                 [&] { return std::move(response); });
                        },
                        {}},
      runtime::currentStopToken());
  // Not interrupted by cancellation: the transfer's own cancelled error ends the wait,
  // so no transfer outlives its task.
  auto waiting = exchange->done.untilDone();
  HttpResponse response = co_await waiting;
  co_return response;
}

HttpLineStream HttpClient::streamLines(HttpRequest request) {
  return HttpLineStream(engine_, std::move(request), limits_.maxErrorBodyBytes, limits_.maxLineBytes);
}

runtime::Task<HttpResponseHead> HttpClient::download(HttpRequest request, std::filesystem::path destination,
                                                     DownloadProgressHandler progress) {
  struct Exchange {
    Exchange(std::filesystem::path destination, ProgressSteps steps)
        : file(std::move(destination)), progress(std::move(steps)) {}
    PartialFile file;
    ProgressSteps progress;
    HttpResponseHead head;
    std::string errorBody;
    std::size_t written = 0;
    runtime::Completion<HttpResponseHead> done;
  };
  auto exchange = std::make_shared<Exchange>(
      std::move(destination), ProgressSteps(std::move(progress), limits_.downloadProgressStepBytes,
                                            limits_.downloadProgressLongestQuiet));
  const std::optional<std::size_t> limit = request.maxBodyBytes;
  const std::size_t errorBound = limits_.maxErrorBodyBytes;
  engine_.start(
      std::move(request),
      TransferCallbacks{[exchange, limit](const HttpResponseHead& head) -> std::optional<HttpError> {
                          exchange->head = head;
                          exchange->progress.start(head);
                          return head.isSuccess() ? declaredLengthExceeds(head, limit) : std::nullopt;
                        },
                        [exchange, limit, errorBound](std::string_view chunk) -> std::optional<HttpError> {
                          if (!exchange->head.isSuccess())
                            return keepErrorBody(exchange->head, exchange->errorBody, chunk, errorBound);
                          exchange->written += chunk.size();
                          if (limit && exchange->written > *limit) return HttpError::responseTooLarge(*limit);
                          if (auto failed = exchange->file.write(chunk)) return failed;
                          exchange->progress.wrote(exchange->written);
                          return std::nullopt;
                        },
                        [exchange](std::optional<HttpError> error) {
                          if (!error && exchange->head.isSuccess()) {
                            exchange->progress.finished(exchange->written);
                            error = exchange->file.commit();
                          }
                          if (error || !exchange->head.isSuccess()) exchange->file.discard();
                          settle(exchange->done, std::move(error), exchange->head, exchange->errorBody,
                                 [&] { return exchange->head; });
                        },
                        {}},
      runtime::currentStopToken());
  auto waiting = exchange->done.untilDone();
  HttpResponseHead head = co_await waiting;
  co_return head;
}

runtime::Task<HttpResponseHead> HttpClient::continueDownload(HttpRequest request, std::filesystem::path file,
                                                             DownloadProgressHandler progress,
                                                             std::optional<std::uint64_t> wholeLength) {
  struct Exchange {
    Exchange(std::filesystem::path path, ProgressSteps steps)
        : file(std::move(path)), progress(std::move(steps)) {}
    ContinuedFile file;
    ProgressSteps progress;
    std::optional<std::uint64_t> wholeLength;
    HttpResponseHead head;
    std::string errorBody;
    std::size_t written = 0;
    runtime::Completion<HttpResponseHead> done;
  };
  auto exchange = std::make_shared<Exchange>(
      std::move(file), ProgressSteps(std::move(progress), limits_.downloadProgressStepBytes,
                                     limits_.downloadProgressLongestQuiet));
  exchange->wholeLength = wholeLength;
  const std::uint64_t held = exchange->file.held();
  if (held > 0) request.setHeader("Range", "bytes=" + std::to_string(held) + "-");
  const std::optional<std::size_t> limit = request.maxBodyBytes;
  const std::size_t errorBound = limits_.maxErrorBodyBytes;
  engine_.start(
      std::move(request),
      TransferCallbacks{[exchange, limit](const HttpResponseHead& head) -> std::optional<HttpError> {
                          exchange->head = head;
                          if (!head.isSuccess()) return std::nullopt;
                          const bool continues = head.status == 206;
                          if (continues && !followsOn(head, exchange->file.held(), exchange->wholeLength)) {
                            // Bytes from elsewhere, or of a file of another length, cannot follow
                            // these: the next attempt starts over.
                            exchange->file.open(false);
                            return HttpError::transport(TransportFailure::unexpectedRange, {});
                          }
                          const std::uint64_t base = continues ? exchange->file.held() : 0;
                          const auto length = declaredLength(head);
                          if (limit && (base > *limit || (length && *length > *limit - base)))
                            return HttpError::responseTooLarge(*limit);
                          if (auto failed = exchange->file.open(continues)) return failed;
                          exchange->progress.start(head, base);
                          return std::nullopt;
                        },
                        [exchange, limit, errorBound](std::string_view chunk) -> std::optional<HttpError> {
                          if (!exchange->head.isSuccess())
                            return keepErrorBody(exchange->head, exchange->errorBody, chunk, errorBound);
                          exchange->written += chunk.size();
                          if (limit && exchange->file.held() + exchange->written > *limit)
                            return HttpError::responseTooLarge(*limit);
                          if (auto failed = exchange->file.write(chunk)) return failed;
                          exchange->progress.wrote(exchange->written);
                          return std::nullopt;
                        },
                        [exchange](std::optional<HttpError> error) {
                          const auto closed = exchange->file.close();
                          if (!error && exchange->head.isSuccess()) {
                            error = closed;
                            if (!error) exchange->progress.finished(exchange->written);
                          }
                          // Says which answer the bytes kept came from, for the caller to judge them.
                          if (error && exchange->head.isSuccess()) error->keepInterruptedHead(exchange->head);
                          settle(exchange->done, std::move(error), exchange->head, exchange->errorBody,
                                 [&] { return exchange->head; });
                        },
                        {}},
      runtime::currentStopToken());
  auto waiting = exchange->done.untilDone();
  HttpResponseHead head = co_await waiting;
  co_return head;
}

}  // namespace tavrin::foundation
