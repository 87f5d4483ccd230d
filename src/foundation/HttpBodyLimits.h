#pragma once
// The body rules every kind of HTTP request shares: a declared length over the limit
// fails at the head, and the body of an unsuccessful status is kept only up to a bound.
// Internal to the HTTP client; runs on its network thread.

#include "foundation/HttpError.h"
#include "foundation/HttpRequest.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::foundation {

// The body length the head declares, when it declares a readable one.
inline std::optional<std::size_t> declaredLength(const HttpResponseHead& head) {
  const auto declared = head.header("Content-Length");
  if (!declared) return std::nullopt;
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(declared->data(), declared->data() + declared->size(), length);
  if (error != std::errc() || end != declared->data() + declared->size()) return std::nullopt;
  return length;
}

// A response too large for `limit` by its declared Content-Length, before any body arrives.
inline std::optional<HttpError> declaredLengthExceeds(const HttpResponseHead& head,
                                                      std::optional<std::size_t> limit) {
  const auto length = declaredLength(head);
  if (!limit || !length || *length <= *limit) return std::nullopt;
  return HttpError::responseTooLarge(*limit);
}

// Keeps `chunk` of an error body up to `bound`; once the bound is reached the transfer
// stops with the status error, since the rest would be dropped anyway.
inline std::optional<HttpError> keepErrorBody(const HttpResponseHead& head, std::string& body,
                                              std::string_view chunk, std::size_t bound) {
  body.append(chunk.substr(0, bound - std::min(bound, body.size())));
  if (body.size() < bound) return std::nullopt;
  return HttpError::httpStatus(head, body, /*bodyCut=*/true);
}

}  // namespace tavrin::foundation
