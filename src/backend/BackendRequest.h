#pragma once
// What the two backend clients share about one JSON request: the endpoint's address
// under the configured base URL, the request with its headers, its 60 s idle time-out and
// its 120 s total deadline, the exchange that turns every failure into a TavrinAPIError
// (with the request's credentials kept out of its text), and reading a 2xx body as the
// expected record. Stateless; any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/TavrinAPIError.h"
#include "backend/TavrinJSON.h"
#include "foundation/HttpClient.h"
#include "runtime/Task.h"

namespace tavrin::backend {

struct BackendRequest {
  BackendRequest() = delete;

  // The longest stretch with no byte moving: a stalled server is given up after it.
  static constexpr std::chrono::seconds kTimeout{60};
  // The whole exchange: a server that drips bytes cannot hold a request open for longer.
  static constexpr std::chrono::seconds kTotalTimeout{120};

  // The base URL without its query and fragment, then exactly one "/", then `path`
  // without its leading slashes.
  static std::string endpointURL(std::string_view baseURL, std::string_view path);

  // Method, address, time-outs, "Accept: application/json" and the bearer token when given.
  // For whole-body requests: a line stream keeps only the idle limit unless its caller
  // sets a total one.
  static foundation::HttpRequest make(std::string_view baseURL, std::string_view path, std::string method,
                                      const std::optional<std::string>& accessToken);

  using StatusMapping = TavrinAPIError (*)(std::int64_t statusCode, std::string_view body);

  // The body of a 2xx answer. Throws TavrinAPIException: the mapped error of another
  // status, `invalidResponse` for a body over the client's bound, and `transport` with the
  // description for everything else (no connection, time-out, a refused redirect, the
  // awaiting task cancelled). The bearer token and `bodyCredentials` never appear in an
  // error's text, whatever the server echoes.
  static runtime::Task<std::string> send(foundation::HttpClient& http, foundation::HttpRequest request,
                                         StatusMapping mapStatus,
                                         std::vector<std::string> bodyCredentials = {});

  // The record in a 2xx body; throws TavrinAPIException `invalidResponse` when it does not read.
  template <TavrinDecodable T>
  static T decode(std::string_view body) {
    try {
      return TavrinJSON::decoder.decode<T>(body);
    } catch (const TavrinJSON::DecodingError&) {
      throw TavrinAPIException(TavrinAPIError::invalidResponse());
    }
  }

  // The record in an error body, or none when it does not read as that record.
  template <TavrinDecodable T>
  static std::optional<T> decodeEnvelope(std::string_view body) {
    try {
      return TavrinJSON::decoder.decode<T>(body);
    } catch (const TavrinJSON::DecodingError&) {
      return std::nullopt;
    }
  }

  // The body as text when it is valid UTF-8, else none.
  static std::optional<std::string> utf8Text(std::string_view body);
};

}  // namespace tavrin::backend
