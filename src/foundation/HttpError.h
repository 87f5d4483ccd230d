#pragma once
// The typed failures of an HTTP exchange: the transport failed, it timed out, it was
// cancelled, the server answered with an unsuccessful status (its body kept up to a
// bound), the body was too large, a download could not be written, the server
// redirected where the request may not go, or a header would have broken the request
// apart. Any thread.

#include "foundation/HttpRequest.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin::foundation {

enum class HttpErrorKind {
  transport,
  timedOut,
  cancelled,
  httpStatus,
  responseTooLarge,
  fileSystem,
  redirectRefused,
  invalidHeader,
};

// Why a transport failed, for callers that retry some failures and not others.
enum class TransportFailure {
  none,
  cannotResolveHost,
  cannotConnect,
  connectionLost,
  secureConnectionFailed,
  badAddress,
  // The server sent the request on more often than the client follows.
  tooManyRedirects,
  // A continued download was answered with another part of the file than the one asked for.
  unexpectedRange,
  other,
};

class HttpError : public std::runtime_error {
 public:
  static HttpError transport(TransportFailure failure, std::string detail);
  static HttpError timedOut();
  static HttpError cancelled();
  // `body` is what was kept of the error body: at most the client's error body bound;
  // `bodyCut` when the transfer stopped at that bound, so more may have followed.
  static HttpError httpStatus(HttpResponseHead head, std::string body, bool bodyCut = false);
  static HttpError responseTooLarge(std::size_t limit);
  static HttpError fileSystem(std::string detail);
  // A redirect the request's policy forbids; `head` is the redirect's own head.
  static HttpError redirectRefused(HttpResponseHead head, std::string location);
  // A header name or value held CR, LF or NUL; nothing was sent.
  static HttpError invalidHeader(std::string_view name);

  HttpErrorKind kind() const { return kind_; }
  TransportFailure transportFailure() const { return transportFailure_; }
  // The status of an httpStatus or redirectRefused error, 0 otherwise.
  int status() const { return head_ ? head_->status : 0; }
  const std::optional<HttpResponseHead>& head() const { return head_; }
  const std::string& body() const { return body_; }
  // The kept body ends at the client's bound, not where the server's body ended.
  bool bodyCut() const { return bodyCut_; }
  // Where a refused redirect pointed; empty for other kinds.
  const std::string& location() const { return location_; }
  // A sentence for the user; what() adds the technical detail.
  std::string description() const;
  // The successful head of an answer whose body this failure broke off, when one arrived.
  const std::optional<HttpResponseHead>& interruptedHead() const { return interruptedHead_; }
  void keepInterruptedHead(HttpResponseHead head) { interruptedHead_ = std::move(head); }

 private:
  HttpError(HttpErrorKind kind, TransportFailure failure, std::string detail,
            std::optional<HttpResponseHead> head, std::string body, std::string location = {});

  HttpErrorKind kind_;
  TransportFailure transportFailure_;
  std::optional<HttpResponseHead> head_;
  std::string body_;
  std::string location_;
  std::optional<HttpResponseHead> interruptedHead_;
  bool bodyCut_ = false;
};

// The refusal of a request whose header names or values hold CR, LF or NUL, which would
// end the header block early or add fields; none when every header is sound.
std::optional<HttpError> invalidHeaderError(const HttpHeaders& headers);

}  // namespace tavrin::foundation
