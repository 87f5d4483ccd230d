#pragma once
// What the model downloader needs of HTTP: a GET whose body comes back in
// memory (listings) and a GET whose body continues a file (model files, which
// can resume after a dropped connection). `HttpClientHubTransport` serves it
// with the app's HTTP client; unit tests use a scripted fake. Calls block their
// thread; one transport may serve several threads. A stop requested on a call's
// token ends its transfer early with `tavrin::runtime::CancellationError`.
// Answers carry their headers: a rate limit says in them when to come back, a
// listing where its next page is, a refusal why.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/HttpRequest.h"

namespace vocalframe::foundation {

using tavrin::foundation::HttpHeaders;

struct HubResponse {
  int statusCode = 0;  // -1: the answer was not an HTTP response
  std::string body;    // a download's only when its status is unsuccessful
  HttpHeaders headers;

  std::optional<std::string_view> header(std::string_view name) const {
    return tavrin::foundation::headerValue(headers, name);
  }
};

// How long an exchange may take: the whole of it, and the longest stretch without a
// byte arriving (a server that stops sending without closing the connection).
struct HubTimeouts {
  std::chrono::milliseconds exchange{std::chrono::minutes(30)};
  std::optional<std::chrono::milliseconds> idle;
};

// Transport failures, by what a retry can do about them.
enum class TransportErrorKind {
  timedOut,
  networkConnectionLost,
  notConnectedToInternet,
  cannotFindHost,
  cannotConnectToHost,
  dnsLookupFailed,
  resourceUnavailable,
  // More bytes arrived than the caller allowed.
  bodyTooLarge,
  // The server sent the request on more often than is followed.
  tooManyRedirects,
  // A continued download got another part of the file than the one asked for, or a part
  // of a file of another length; the partial file was emptied, so the next attempt starts
  // it over.
  unexpectedRange,
  other,
};

class TransportError : public std::runtime_error {
 public:
  TransportError(TransportErrorKind kind, const std::string& description,
                 std::optional<HubResponse> interrupted = std::nullopt)
      : std::runtime_error(description), kind_(kind), interrupted_(std::move(interrupted)) {}
  TransportErrorKind kind() const { return kind_; }
  // The answer (status and headers) whose body the failure broke off, when its head had
  // arrived: which revision of a file the bytes kept belong to.
  const std::optional<HubResponse>& interrupted() const { return interrupted_; }

 private:
  TransportErrorKind kind_;
  std::optional<HubResponse> interrupted_;
};

class ModelHubTransport {
 public:
  virtual ~ModelHubTransport() = default;
  // Throws `TransportError`.
  virtual HubResponse fetch(const std::string& url, const HttpHeaders& headers, const HubTimeouts& timeouts,
                            std::stop_token stop) = 0;
  // Hears of the bytes the file holds while a download writes it; called on the downloading thread.
  using ByteProgress = std::function<void(std::uint64_t heldBytes)>;
  // Hears, when a stop broke off an answer whose body the file was taking, that answer's status
  // and headers (the CancellationError carries none): which revision the bytes kept belong to.
  // Called on the downloading thread before the call throws.
  using StoppedAnswer = std::function<void(const HubResponse& head)>;

  // Continues the body into `partial` and returns the status and headers: when the file holds
  // bytes, asks for the rest (a Range request) and appends a 206 answer that
  // continues it; a 200 answer replaces its content. The file keeps what arrived
  // when the transfer fails, for the next call to go on from; an unsuccessful
  // status leaves it as it was. `wholeLength`, when known (a listed size): a file that
  // would grow past it ends the transfer with `bodyTooLarge`, and a 206 answer that states
  // another complete length is not appended but fails with `unexpectedRange`. Throws
  // `TransportError`.
  virtual HubResponse download(const std::string& url, const HttpHeaders& headers,
                               const HubTimeouts& timeouts, const std::filesystem::path& partial,
                               std::optional<std::size_t> wholeLength, std::stop_token stop,
                               const ByteProgress& progress = {}, const StoppedAnswer& stopped = {}) = 0;
};

}  // namespace vocalframe::foundation
