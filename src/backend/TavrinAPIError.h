#pragma once
// The one error of every backend call: what failed, a user-facing description, and
// the machine facts (cloud error code, failure class, request id, rate-limit reason)
// that logging and the Ask flows read. A plain value, any thread; thrown wrapped in
// TavrinAPIException where a call fails.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "backend/TavrinErrorCodes.h"

namespace tavrin::backend {

class TavrinAPIError {
 public:
  // The cases, in declaration order.
  enum class Case {
    invalidRequest,
    unauthorized,
    rateLimited,
    internalError,
    upstreamInvalidResponse,
    upstreamUnavailable,
    transport,
    api,
    invalidResponse,
    notConfigured,
    missingSession,
  };

  // A message or an api detail is kept as a host's words are shown (shownHostValue): at most
  // kShownHostValueBytes with its controls escaped, so whatever a server wrote is bounded
  // here for every path; a caller takes the request's credentials out of the whole text first.
  static TavrinAPIError invalidRequest(std::string message);
  static TavrinAPIError unauthorized(std::string message);
  static TavrinAPIError rateLimited(std::string message, std::optional<TavrinRateLimitReason> reason = {});
  static TavrinAPIError internalError(std::string message, std::optional<std::string> requestId = {});
  static TavrinAPIError upstreamInvalidResponse(std::string message);
  static TavrinAPIError upstreamUnavailable(std::string message,
                                            std::optional<TavrinAIFailureClass> failureClass = {});
  static TavrinAPIError transport(std::string message);
  static TavrinAPIError api(std::int64_t statusCode, std::optional<std::string> detail = {});
  static TavrinAPIError invalidResponse();
  static TavrinAPIError notConfigured();
  static TavrinAPIError missingSession();

  Case kind() const;

  // The message payload of the first seven cases; absent for the others.
  std::optional<std::string> message() const;
  // The payload of `api`; absent for the other cases.
  std::optional<std::int64_t> statusCode() const;
  std::optional<std::string> detail() const;

  // The user-facing description.
  std::string errorDescription() const;

  std::optional<TavrinCloudErrorCode> cloudErrorCode() const;
  std::optional<TavrinAIFailureClass> failureClass() const;
  std::optional<std::string> requestID() const;
  std::optional<TavrinRateLimitReason> rateLimitReason() const;
  bool isRateLimited() const;

  bool operator==(const TavrinAPIError&) const = default;

 private:
  struct Message {
    std::string message;
    bool operator==(const Message&) const = default;
  };
  struct RateLimited {
    std::string message;
    std::optional<TavrinRateLimitReason> reason;
    bool operator==(const RateLimited&) const = default;
  };
  struct InternalError {
    std::string message;
    std::optional<std::string> requestId;
    bool operator==(const InternalError&) const = default;
  };
  struct UpstreamUnavailable {
    std::string message;
    std::optional<TavrinAIFailureClass> failureClass;
    bool operator==(const UpstreamUnavailable&) const = default;
  };
  struct Api {
    std::int64_t statusCode = 0;
    std::optional<std::string> detail;
    bool operator==(const Api&) const = default;
  };
  struct NoPayload {
    bool operator==(const NoPayload&) const = default;
  };
  using Payload = std::variant<Message, RateLimited, InternalError, UpstreamUnavailable, Api, NoPayload>;

  TavrinAPIError(Case kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Case kind_;
  Payload payload_;
};

// What a failed backend call throws.
class TavrinAPIException : public std::runtime_error {
 public:
  explicit TavrinAPIException(TavrinAPIError error);
  const TavrinAPIError& error() const { return error_; }

 private:
  TavrinAPIError error_;
};

}  // namespace tavrin::backend
