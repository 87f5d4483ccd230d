#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "backend/AskDraftStreamMetadata.h"
#include "backend/TavrinCloudClient.h"
#include "foundation/CredentialEcho.h"
#include "foundation/JsonEnum.h"
#include "foundation/RandomSource.h"
#include "foundation/UnicodeText.h"
#include "foundation/Utf16Text.h"
#include "foundation/Uuid.h"
#include "runtime/Sleep.h"

namespace tavrin::backend {
namespace {

using foundation::DiagnosticLog;
using foundation::HttpError;
using foundation::HttpErrorKind;
using Clock = std::chrono::steady_clock;
using Level = DiagnosticLog::Level;

constexpr std::string_view kRoute = "/v1/ai/compose-drafts/stream";
constexpr int kLinesBetweenHops = 64;

// One call's counters and log entries. Lives in the calling coroutine's frame, as do the
// credentials that no host's words may carry into an error or the log.
class AskDraftStreamCall {
 public:
  AskDraftStreamCall(const std::shared_ptr<DiagnosticLog>& log, DiagnosticLog::Metadata base,
                     Clock::time_point start, std::span<const std::string> credentials)
      : log_(log), base_(std::move(base)), start_(start), credentials_(credentials) {}

  void write(Level level, std::string_view name, std::string_view message,
             DiagnosticLog::Metadata added) const {
    if (!log_) return;
    DiagnosticLog::Metadata metadata = base_;
    metadata.merge(added);
    log_->log("tavrin_cloud", level, "tavrin_cloud.compose_draft_stream." + std::string(name), message,
              metadata);
  }

  // The keys every entry after the head adds: the counters and the elapsed time.
  DiagnosticLog::Metadata counted(DiagnosticLog::Metadata added = {}) const {
    counters_.addTo(added, std::chrono::duration<double, std::milli>(Clock::now() - start_).count());
    return added;
  }

  void headers(const foundation::HttpResponseHead& head) {
    serverRequestID_ = std::string(head.header("X-Request-ID").value_or("nil"));
    write(Level::info, "headers", "Ask draft stream headers received",
          {{"statusCode", std::to_string(head.status)},
           {"serverRequestID", serverRequestID_},
           {"contentType", std::string(head.header("Content-Type").value_or("nil"))}});
  }

  // The error of an unsuccessful status. A body cut at the client's bound is not the
  // server's message: only the status speaks then, so a hostile body never reaches the
  // log or the user.
  TavrinAPIError httpError(const HttpError& error) {
    headers(*error.head());
    write(Level::warning, "http_error", "Ask draft stream returned HTTP error",
          {{"statusCode", std::to_string(error.status())},
           {"serverRequestID", serverRequestID_},
           {"responseBytes", std::to_string(error.body().size())}});
    return error.bodyCut() ? TavrinCloudClient::errorFromCutResponse(error.status())
                           : TavrinCloudClient::errorFromResponse(
                                 error.status(), foundation::withoutCredentials(error.body(), credentials_));
  }

  TavrinAPIError decodeFailed(std::string lineBytes, std::string description) const {
    write(Level::error, "decode_failed", "Ask draft stream event decode failed",
          {{"serverRequestID", serverRequestID_},
           {"eventCount", std::to_string(counters_.eventCount)},
           {"lineBytes", std::move(lineBytes)},
           {"error", std::move(description)}});
    return TavrinAPIError::invalidResponse();
  }

  void countDelta(std::string_view text) {
    if (!counters_.firstDraftDeltaMs) {
      counters_.firstDraftDeltaMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    }
    ++counters_.draftDeltaCount;
    counters_.draftDeltaCharCount += static_cast<std::int64_t>(foundation::graphemeCount(text));
  }

  // The host's message loses the credentials as a whole before the error bounds it.
  TavrinAPIError errorEvent(TavrinAssistantTurnStreamError error) const {
    error.message = foundation::withoutCredentials(error.message, credentials_);
    write(Level::warning, "error_event", "Ask draft stream returned an error event",
          counted({{"serverRequestID", serverRequestID_},
                   {"streamRequestID", error.requestId.value_or("nil")},
                   {"code", std::string(foundation::wireValue(error.code))},
                   {"failureClass",
                    error.failureClass ? std::string(foundation::wireValue(*error.failureClass)) : "nil"},
                   {"upstreamDetail", error.upstreamDetail
                                          ? foundation::shownHostText(*error.upstreamDetail, credentials_)
                                          : "nil"}}));
    return error.apiError();
  }

  TavrinAskDraftResponse finish(std::optional<TavrinAskDraftResponse> response) const {
    if (!response) {
      write(Level::error, "missing_final_response", "Ask draft stream ended without a final response",
            counted({{"serverRequestID", serverRequestID_}}));
      throw TavrinAPIException(TavrinAPIError::invalidResponse());
    }
    DiagnosticLog::Metadata added{{"serverRequestID", serverRequestID_}};
    addAskDraftResponseMetadata(added, *response);
    write(Level::info, "complete", "Ask draft stream completed", counted(std::move(added)));
    return std::move(*response);
  }

  TavrinAPIError failed(TavrinAPIError error) const {
    const auto cloudCode = error.cloudErrorCode();
    const auto failureClass = error.failureClass();
    write(Level::warning, "failed", "Ask draft stream failed",
          counted({{"cloudErrorCode", cloudCode ? std::string(foundation::wireValue(*cloudCode)) : "nil"},
                   {"failureClass", failureClass ? std::string(foundation::wireValue(*failureClass)) : "nil"},
                   {"error", error.errorDescription()}}));
    return error;
  }

  TavrinAPIError transportFailed(std::string description) const {
    write(Level::warning, "transport_error", "Ask draft stream transport failed",
          counted({{"error", description}}));
    return TavrinAPIError::transport(std::move(description));
  }

  AskDraftStreamCounters& counters() { return counters_; }

 private:
  const std::shared_ptr<DiagnosticLog>& log_;
  const DiagnosticLog::Metadata base_;
  const Clock::time_point start_;
  const std::span<const std::string> credentials_;
  std::string serverRequestID_ = "nil";
  AskDraftStreamCounters counters_;
};

// The event of one line; a line that does not read (invalid UTF-8, malformed JSON, an
// unknown type) fails the call after its log entry.
std::optional<TavrinAskDraftStreamEvent> readEvent(AskDraftStreamCall& call, std::string_view line) {
  const std::string_view text = foundation::trimmed(line);
  if (text.empty()) return std::nullopt;
  std::string description;
  if (!foundation::isValidUtf8(text)) {
    description = "The line is not valid UTF-8.";
  } else {
    try {
      return TavrinAskDraftStreamEvent::fromLine(text);
    } catch (const TavrinJSON::DecodingError& error) {
      description = error.what();
    }
  }
  throw TavrinAPIException(call.decodeFailed(std::to_string(text.size()), std::move(description)));
}

// Reads the head and the lines; failures that have an entry of their own become
// TavrinAPIException, the transport's own failures pass as HttpError.
runtime::Task<TavrinAskDraftResponse> readStream(AskDraftStreamCall& call, foundation::HttpLineStream stream,
                                                 const TavrinCloudClient::AskDraftEventHandler& handler) {
  try {
    auto head = stream.head();
    call.headers(co_await head);
  } catch (const HttpError& error) {
    if (error.kind() != HttpErrorKind::httpStatus) throw;
    throw TavrinAPIException(call.httpError(error));
  }
  std::optional<TavrinAskDraftResponse> response;
  for (int sinceHop = 1;; ++sinceHop) {
    // Queued lines and a quick handler complete at once, each resuming this loop from inside
    // the last step; where the compiler does not make that hand-over a tail call the stack
    // grows per line, so the loop returns through the executor now and then.
    if (sinceHop % kLinesBetweenHops == 0) {
      auto hop = runtime::sleep(runtime::Duration::zero());
      co_await hop;
    }
    std::optional<std::string> line;
    try {
      auto next = stream.nextLine();
      line = co_await next;
    } catch (const HttpError& error) {
      if (error.kind() != HttpErrorKind::responseTooLarge) throw;
      throw TavrinAPIException(call.decodeFailed("nil", error.description()));
    }
    if (!line) break;
    auto event = readEvent(call, *line);
    if (!event) continue;
    ++call.counters().eventCount;
    if (const auto* error = std::get_if<TavrinAskDraftStreamEvent::Error>(&event->event))
      throw TavrinAPIException(call.errorEvent(error->error));
    if (const auto* delta = std::get_if<TavrinAskDraftStreamEvent::DraftDelta>(&event->event))
      call.countDelta(delta->text);
    else
      response = std::get<TavrinAskDraftStreamEvent::Response>(event->event).response;
    if (handler) {
      auto handled = handler(std::move(*event));
      co_await handled;
    }
  }
  co_return call.finish(std::move(response));
}

}  // namespace

runtime::Task<TavrinAskDraftResponse> TavrinCloudClient::streamAskDraft(TavrinAskDraftRequest request,
                                                                        std::string accessToken,
                                                                        AskDraftEventHandler handler) {
  if (config_.apiBaseURL.empty()) throw TavrinAPIException(TavrinAPIError::notConfigured());
  const std::string localRequestID =
      foundation::Uuid::random(foundation::SystemRandomSource::shared()).uuidString();
  const auto start = Clock::now();
  foundation::HttpRequest httpRequest;
  httpRequest.method = "POST";
  httpRequest.url = BackendRequest::endpointURL(config_.apiBaseURL, kRoute);
  httpRequest.idleTimeout =
      std::chrono::milliseconds(static_cast<std::int64_t>(assistantStreamTimeoutSeconds_ * 1000));
  httpRequest.body = TavrinJSON::encoder.encode(request);
  httpRequest.setHeader("Content-Type", "application/json");
  httpRequest.setHeader("Accept", "application/x-ndjson");
  httpRequest.setHeader("Authorization", "Bearer " + accessToken);
  httpRequest.setHeader("X-Request-ID", localRequestID);

  const std::string credentials[] = {accessToken};
  AskDraftStreamCall call(diagnosticLog_, askDraftStartMetadata(request, localRequestID), start, credentials);
  call.write(Level::info, "start", "Ask draft stream request started", {});
  std::optional<TavrinAPIError> failure;
  try {
    auto reading = readStream(call, urlSession_.streamLines(std::move(httpRequest)), handler);
    co_return co_await reading;
  } catch (const TavrinAPIException& error) {
    failure = call.failed(error.error());
  } catch (const HttpError& error) {
    // A refused redirect quotes the address that the host wrote, whatever its length and bytes.
    failure = call.transportFailed(foundation::shownHostText(error.description(), credentials));
  } catch (const runtime::CancellationError& cancelled) {
    failure = call.transportFailed(cancelled.what());
  }
  throw TavrinAPIException(std::move(*failure));
}

TavrinAPIError TavrinCloudClient::errorFromCutResponse(std::int64_t statusCode) {
  const TavrinAPIError fixed = errorFromResponse(statusCode, {});
  return fixed.kind() == TavrinAPIError::Case::api ? TavrinAPIError::api(statusCode) : fixed;
}

}  // namespace tavrin::backend
