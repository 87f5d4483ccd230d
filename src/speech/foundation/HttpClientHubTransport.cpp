#include "speech/foundation/HttpClientHubTransport.h"

#include <functional>
#include <optional>

#include "runtime/Cancellation.h"
#include "runtime/EventLoop.h"
#include "runtime/RunToCompletion.h"

namespace vocalframe::foundation {
namespace {

using tavrin::foundation::HttpError;
using tavrin::foundation::HttpErrorKind;
using tavrin::foundation::HttpRequest;
using tavrin::foundation::TransportFailure;

HttpRequest request(const std::string& url, const HttpHeaders& headers, std::chrono::seconds timeout) {
  HttpRequest result;
  result.url = url;
  result.headers = headers;
  result.timeout = timeout;
  return result;
}

// Runs one client task to its end on this thread; a stop on `stop` cancels the
// task, which aborts its transfer. The loop lives as long as the thread: the
// client's network thread may still be leaving post() after the task ends.
template <typename T, typename MakeTask>
T runOnThisThread(std::stop_token stop, MakeTask makeTask) {
  thread_local tavrin::runtime::EventLoop loop;
  std::optional<std::stop_callback<std::function<void()>>> onStop;
  return tavrin::runtime::runToCompletion<T>(loop, [&](auto& self) {
    onStop.emplace(stop, [self] { self.cancel(); });
    return makeTask();
  });
}

// What a retry can do about a failed exchange; statuses are the caller's to judge.
[[noreturn]] void rethrowAsTransportError(const HttpError& error) {
  if (error.kind() == HttpErrorKind::cancelled) throw tavrin::runtime::CancellationError();
  TransportErrorKind kind = TransportErrorKind::other;
  if (error.kind() == HttpErrorKind::timedOut) {
    kind = TransportErrorKind::timedOut;
  } else if (error.kind() == HttpErrorKind::responseTooLarge) {
    kind = TransportErrorKind::bodyTooLarge;
  } else if (error.kind() == HttpErrorKind::transport) {
    switch (error.transportFailure()) {
      case TransportFailure::cannotResolveHost:
        kind = TransportErrorKind::cannotFindHost;
        break;
      case TransportFailure::cannotConnect:
        kind = TransportErrorKind::cannotConnectToHost;
        break;
      case TransportFailure::connectionLost:
        kind = TransportErrorKind::networkConnectionLost;
        break;
      default:
        break;
    }
  }
  throw TransportError(kind, error.description());
}

}  // namespace

HubResponse HttpClientHubTransport::fetch(const std::string& url, const HttpHeaders& headers,
                                          std::chrono::seconds timeout, std::stop_token stop) {
  try {
    auto response = runOnThisThread<tavrin::foundation::HttpResponse>(
        stop, [&] { return client_.send(request(url, headers, timeout)); });
    return {response.head.status, std::move(response.body)};
  } catch (const HttpError& error) {
    if (error.kind() == HttpErrorKind::httpStatus) return {error.status(), error.body()};
    rethrowAsTransportError(error);
  }
}

int HttpClientHubTransport::download(const std::string& url, const HttpHeaders& headers,
                                     std::chrono::seconds timeout, const std::filesystem::path& destination,
                                     std::optional<std::size_t> maxBytes, std::stop_token stop) {
  HttpRequest limited = request(url, headers, timeout);
  limited.maxBodyBytes = maxBytes;
  try {
    auto head = runOnThisThread<tavrin::foundation::HttpResponseHead>(
        stop, [&] { return client_.download(limited, destination); });
    return head.status;
  } catch (const HttpError& error) {
    if (error.kind() == HttpErrorKind::httpStatus) return error.status();
    rethrowAsTransportError(error);
  }
}

}  // namespace vocalframe::foundation
