#include "foundation/HttpError.h"

namespace tavrin::foundation {
namespace {

std::string describe(HttpErrorKind kind, TransportFailure failure, int status, const std::string& location) {
  switch (kind) {
    case HttpErrorKind::transport:
      switch (failure) {
        case TransportFailure::cannotResolveHost:
          return "The server could not be found.";
        case TransportFailure::cannotConnect:
          return "Could not connect to the server.";
        case TransportFailure::connectionLost:
          return "The network connection was lost.";
        case TransportFailure::secureConnectionFailed:
          return "A secure connection to the server could not be made.";
        case TransportFailure::badAddress:
          return "The server address is not valid.";
        case TransportFailure::tooManyRedirects:
          return "The server redirected the request too many times.";
        case TransportFailure::unexpectedRange:
          return "The server sent another part of the file than the one asked for.";
        case TransportFailure::none:
        case TransportFailure::other:
          return "The request could not be completed.";
      }
      break;
    case HttpErrorKind::timedOut:
      return "The request timed out.";
    case HttpErrorKind::cancelled:
      return "The request was cancelled.";
    case HttpErrorKind::httpStatus:
      return "The server answered with status " + std::to_string(status) + ".";
    case HttpErrorKind::responseTooLarge:
      return "The server's response was larger than allowed.";
    case HttpErrorKind::fileSystem:
      return "The download could not be saved.";
    case HttpErrorKind::redirectRefused:
      return "The server redirected the request to " + location + ", where it may not go.";
    case HttpErrorKind::invalidHeader:
      return "A request header holds a line break or a NUL character; check the API key for stray "
             "characters.";
  }
  return "The request could not be completed.";
}

std::string message(HttpErrorKind kind, TransportFailure failure, int status, const std::string& location,
                    const std::string& detail) {
  std::string text = describe(kind, failure, status, location);
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

}  // namespace

HttpError::HttpError(HttpErrorKind kind, TransportFailure failure, std::string detail,
                     std::optional<HttpResponseHead> head, std::string body, std::string location)
    : std::runtime_error(message(kind, failure, head ? head->status : 0, location, detail)),
      kind_(kind),
      transportFailure_(failure),
      head_(std::move(head)),
      body_(std::move(body)),
      location_(std::move(location)) {}

HttpError HttpError::transport(TransportFailure failure, std::string detail) {
  return HttpError(HttpErrorKind::transport, failure, std::move(detail), std::nullopt, {});
}

HttpError HttpError::timedOut() {
  return HttpError(HttpErrorKind::timedOut, TransportFailure::none, {}, std::nullopt, {});
}

HttpError HttpError::cancelled() {
  return HttpError(HttpErrorKind::cancelled, TransportFailure::none, {}, std::nullopt, {});
}

HttpError HttpError::httpStatus(HttpResponseHead head, std::string body, bool bodyCut) {
  HttpError error(HttpErrorKind::httpStatus, TransportFailure::none, {}, std::move(head), std::move(body));
  error.bodyCut_ = bodyCut;
  return error;
}

HttpError HttpError::responseTooLarge(std::size_t limit) {
  return HttpError(HttpErrorKind::responseTooLarge, TransportFailure::none,
                   "limit " + std::to_string(limit) + " bytes", std::nullopt, {});
}

HttpError HttpError::fileSystem(std::string detail) {
  return HttpError(HttpErrorKind::fileSystem, TransportFailure::none, std::move(detail), std::nullopt, {});
}

HttpError HttpError::redirectRefused(HttpResponseHead head, std::string location) {
  return HttpError(HttpErrorKind::redirectRefused, TransportFailure::none, {}, std::move(head), {},
                   std::move(location));
}

HttpError HttpError::invalidHeader(std::string_view name) {
  return HttpError(HttpErrorKind::invalidHeader, TransportFailure::none, "header " + std::string(name),
                   std::nullopt, {});
}

std::optional<HttpError> invalidHeaderError(const HttpHeaders& headers) {
  const auto unsafe = [](std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  for (const auto& [name, value] : headers) {
    // The name goes into the error only when it is itself printable on one line.
    if (unsafe(name)) return HttpError::invalidHeader("(unprintable name)");
    if (unsafe(value)) return HttpError::invalidHeader(name);
  }
  return std::nullopt;
}

std::string HttpError::description() const { return describe(kind_, transportFailure_, status(), location_); }

}  // namespace tavrin::foundation
