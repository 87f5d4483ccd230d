#include "speech/foundation/HubAnswers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>

#include "foundation/DateForms.h"
#include "foundation/UrlComponents.h"
#include "speech/foundation/RepoListing.h"

namespace vocalframe::foundation::HubAnswers {
namespace {

using tavrin::foundation::UrlComponents;

std::string originPartLower(std::optional<std::string> text) {
  std::string value = text.value_or("");
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return value;
}

bool sameOrigin(const UrlComponents& a, const UrlComponents& b) {
  return originPartLower(a.scheme) == originPartLower(b.scheme) &&
         originPartLower(a.host) == originPartLower(b.host) && a.port == b.port;
}

// "scheme://host[:port]" of a parsed address.
std::string originText(const UrlComponents& url) {
  return url.scheme.value_or("") + "://" + url.host.value_or("") + (url.port ? ":" + *url.port : "");
}

// What a refusal of access means for the user, by whether a token went with the request.
std::string refusalMeaning(int status, bool tokenSent) {
  const std::string code = "HTTP " + std::to_string(status);
  if (tokenSent) return code + ": the model hub refused the access token in HF_TOKEN";
  return code +
         ": the model hub refused access (a private or gated repository needs an access token in HF_TOKEN)";
}

// The answer's entity tag, weak or strong; nothing when it sends none of an entity tag's forms.
std::optional<std::string_view> entityTag(const HubResponse& answer) {
  const auto tag = answer.header("ETag");
  if (!tag) return std::nullopt;
  const std::string_view opaque = tag->starts_with("W/") ? tag->substr(2) : *tag;
  if (!isStrongEntityTag(opaque)) return std::nullopt;
  return tag;
}

tavrin::foundation::WallTime wallNow() {
  return std::chrono::time_point_cast<tavrin::foundation::WallTime::duration>(
      std::chrono::system_clock::now());
}

}  // namespace

std::optional<std::chrono::seconds> retryAfter(std::optional<std::string_view> value,
                                               std::chrono::system_clock::time_point now) {
  if (!value) return std::nullopt;
  std::string_view text = *value;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (!text.empty() && error == std::errc() && end == text.data() + text.size()) {
    if (seconds < 0) return std::nullopt;
    return std::chrono::seconds(seconds);
  }
  // A number too large to hold asks for longer than anyone waits.
  if (error == std::errc::result_out_of_range && end == text.data() + text.size())
    return std::chrono::seconds(std::numeric_limits<std::int32_t>::max());
  const auto date = tavrin::foundation::parseHttpDate(
      text, std::chrono::time_point_cast<tavrin::foundation::WallTime::duration>(now));
  if (!date) return std::nullopt;
  const auto ahead = *date - std::chrono::time_point_cast<std::chrono::microseconds>(now);
  if (ahead <= ahead.zero()) return std::chrono::seconds(0);
  return std::chrono::ceil<std::chrono::seconds>(ahead);
}

std::optional<std::string> nextPageURL(const std::string& current, std::optional<std::string_view> linkHeader,
                                       const std::string& repository) {
  if (!linkHeader) return std::nullopt;
  const auto next = RepoListing::nextPage(*linkHeader);
  if (!next) return std::nullopt;
  // A reference relative to the page it came on (a path, a query) is resolved as a browser would.
  const std::string resolved = tavrin::foundation::resolveUrlReference(current, *next);
  const auto from = UrlComponents::parse(current);
  const auto to = UrlComponents::parse(resolved);
  if (!from || !to || !to->scheme || !to->host)
    throw HuggingFaceDownloadException::invalidResponse(repository, "its next page has no valid address");
  if (!sameOrigin(*from, *to)) {
    throw HuggingFaceDownloadException::invalidResponse(
        repository, "its next page is on another host (" + shownHostValue(originText(*to)) +
                        "), where the listing's requests may not go");
  }
  return resolved;
}

bool isStrongEntityTag(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  // Tag characters: visible ASCII but the quote, and bytes past ASCII.
  return std::all_of(text.begin() + 1, text.end() - 1,
                     [](unsigned char c) { return c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80; });
}

std::optional<std::string> strongValidator(const HubResponse& answer) {
  if (const auto tag = entityTag(answer)) {
    if (!isStrongEntityTag(*tag)) return std::nullopt;
    return std::string(*tag);
  }
  const auto modified = answer.header("Last-Modified");
  const auto sent = answer.header("Date");
  if (!modified || !sent) return std::nullopt;
  const auto modifiedAt = tavrin::foundation::parseHttpDate(*modified, wallNow());
  const auto sentAt = tavrin::foundation::parseHttpDate(*sent, wallNow());
  if (!modifiedAt || !sentAt || *sentAt - *modifiedAt < std::chrono::seconds(1)) return std::nullopt;
  return std::string(*modified);
}

Continuation continuation(const HubResponse& answer, const std::string& asked) {
  if (answer.statusCode != 206) return Continuation::ofAnother;
  if (strongValidator(answer) == asked) return Continuation::ofAsked;
  if (!tavrin::foundation::parseHttpDate(asked, wallNow())) return Continuation::ofAnother;
  const auto modified = answer.header("Last-Modified");
  if (modified == asked) return Continuation::ofAsked;
  if (!modified && !entityTag(answer)) return Continuation::unnamed;
  return Continuation::ofAnother;
}

std::optional<std::int64_t> unsatisfiedRangeLength(const HubResponse& answer) {
  const auto range = answer.header("Content-Range");
  constexpr std::string_view unsatisfied = "bytes */";
  if (!range || !range->starts_with(unsatisfied)) return std::nullopt;
  const std::string_view digits = range->substr(unsatisfied.size());
  std::int64_t length = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || length < 0)
    return std::nullopt;
  return length;
}

HuggingFaceDownloadException failure(const HubResponse& answer, const Request& request) {
  using Download = HuggingFaceDownloadException;
  const int status = answer.statusCode;
  const std::string subject =
      request.file ? shownHostValue(*request.file) + " from " + request.repository : request.repository;
  if (status < 0) return Download::invalidResponse();
  if (status == 429 || status == 503) {
    return Download::rateLimited(
        status,
        request.file ? "Rate limited while downloading " + subject : "Rate limited while listing files",
        retryAfter(answer.header("Retry-After"), std::chrono::system_clock::now()));
  }
  if (status >= 500)
    return Download::serverError(
        status, request.file ? "downloading " + subject : "listing " + shownHostValue(request.url));
  const auto errorCode = answer.header("X-Error-Code");
  const bool listing = !request.file;
  // A missing repository is named as missing, whatever status carried it.
  if ((status == 401 || status == 403 || status == 404) &&
      (errorCode == "RepoNotFound" || (listing && status == 404 && !errorCode)))
    return Download::repositoryNotFound(request.repository, status, request.tokenSent);
  if (status == 401 || status == 403) {
    return request.file
               ? Download::downloadFailed(*request.file, request.repository,
                                          refusalMeaning(status, request.tokenSent))
               : Download::downloadFailed(request.repository, refusalMeaning(status, request.tokenSent));
  }
  if (status == 404) {
    const std::string meaning =
        "HTTP 404: the model hub has no such " + std::string(listing ? "folder" : "file");
    return request.file ? Download::downloadFailed(*request.file, request.repository, meaning)
                        : Download::downloadFailed(request.repository, meaning);
  }
  if (listing) return Download::invalidResponse();
  return Download::downloadFailed(
      *request.file, request.repository,
      "HTTP " + std::to_string(status) + " (" + shownHostValue(request.url) + ")");
}

}  // namespace vocalframe::foundation::HubAnswers
