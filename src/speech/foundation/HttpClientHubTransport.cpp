#include "speech/foundation/HttpClientHubTransport.h"

#include <functional>
#include <memory>
#include <optional>

#include "runtime/Cancellation.h"
#include "runtime/EventLoop.h"
#include "runtime/RunToCompletion.h"
#include "speech/foundation/DownloadErrors.h"

namespace vocalframe::foundation {
namespace {

using tavrin::foundation::HttpError;
using tavrin::foundation::HttpErrorKind;
using tavrin::foundation::HttpRequest;
using tavrin::foundation::TransportFailure;

HttpRequest request(const std::string& url, const HttpHeaders& headers, const HubTimeouts& timeouts) {
  HttpRequest result;
  result.url = url;
  result.headers = headers;
  result.timeout = timeouts.exchange;
  result.idleTimeout = timeouts.idle;
  return result;
}

// An unsuccessful status is the caller's to judge, with the head that came with it.
HubResponse statusAnswer(const HttpError& error) {
  HubResponse answer{error.status(), error.body(), {}};
  if (error.head()) answer.headers = error.head()->headers;
  return answer;
}

// This thread's loop for the client's tasks. It lives as long as the thread: the
// client's network thread may still be leaving post() after a task ends.
tavrin::runtime::EventLoop& threadLoop() {
  thread_local tavrin::runtime::EventLoop loop;
  return loop;
}

// Runs one client task to its end on this thread; a stop on `stop` cancels the
// task, which aborts its transfer.
template <typename T, typename MakeTask>
T runOnThisThread(std::stop_token stop, MakeTask makeTask) {
  std::optional<std::stop_callback<std::function<void()>>> onStop;
  return tavrin::runtime::runToCompletion<T>(threadLoop(), [&](auto& self) {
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
      case TransportFailure::tooManyRedirects:
        kind = TransportErrorKind::tooManyRedirects;
        break;
      case TransportFailure::unexpectedRange:
        kind = TransportErrorKind::unexpectedRange;
        break;
      default:
        break;
    }
  }
  std::optional<HubResponse> interrupted;
  if (const auto& head = error.interruptedHead()) interrupted = HubResponse{head->status, {}, head->headers};
  // The description may quote the host (a redirect's address).
  throw TransportError(kind, shownHostValue(error.description()), std::move(interrupted));
}

}  // namespace

HubResponse HttpClientHubTransport::fetch(const std::string& url, const HttpHeaders& headers,
                                          const HubTimeouts& timeouts, std::stop_token stop) {
  try {
    // Bodies in memory are listings, which the hub may send compressed.
    HttpRequest decoded = request(url, headers, timeouts);
    decoded.decodeContent = true;
    auto response = runOnThisThread<tavrin::foundation::HttpResponse>(
        stop, [&] { return client_.send(std::move(decoded)); });
    return {response.head.status, std::move(response.body), std::move(response.head.headers)};
  } catch (const HttpError& error) {
    if (error.kind() == HttpErrorKind::httpStatus) return statusAnswer(error);
    rethrowAsTransportError(error);
  }
}

HubResponse HttpClientHubTransport::download(const std::string& url, const HttpHeaders& headers,
                                             const HubTimeouts& timeouts,
                                             const std::filesystem::path& partial,
                                             std::optional<std::size_t> wholeLength, std::stop_token stop,
                                             const ByteProgress& progress, const StoppedAnswer& stopped) {
  HttpRequest limited = request(url, headers, timeouts);
  limited.maxBodyBytes = wholeLength;
  // Reports come from the client's network thread and are heard on this one. A transfer
  // can end before the last of them has run (a quick one ends before its task waits), and
  // what is left runs in this thread's next call: the listener is reached through a record
  // that this call empties when it returns, so a late report finds nobody to tell.
  struct Listener {
    const ByteProgress* progress;  // this thread only; none once the call returned
  };
  const auto listener = std::make_shared<Listener>(Listener{progress ? &progress : nullptr});
  tavrin::foundation::DownloadProgressHandler onProgress;
  if (progress) {
    onProgress = [listener, &loop = threadLoop()](const tavrin::foundation::DownloadProgress& report) {
      loop.post([listener, held = report.completedBytes] {
        if (listener->progress) (*listener->progress)(held);
      });
    };
  }
  struct Ending {
    std::shared_ptr<Listener> listener;
    ~Ending() { listener->progress = nullptr; }
  } ending{listener};
  try {
    auto head = runOnThisThread<tavrin::foundation::HttpResponseHead>(
        stop, [&] { return client_.continueDownload(limited, partial, onProgress, wholeLength); });
    return {head.status, {}, std::move(head.headers)};
  } catch (const HttpError& error) {
    if (error.kind() == HttpErrorKind::httpStatus) return statusAnswer(error);
    const auto& head = error.interruptedHead();
    if (error.kind() == HttpErrorKind::cancelled && head && stopped)
      stopped({head->status, {}, head->headers});
    rethrowAsTransportError(error);
  }
}

}  // namespace vocalframe::foundation
