#pragma once
// The parts of a URI reference (RFC 3986): scheme, user, password, host, port, path,
// query and fragment, as written (percent-encoding kept). Text that is not a valid URI
// reference does not parse. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::foundation {

struct UrlComponents {
  std::optional<std::string> scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> host;
  std::optional<std::string> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  static std::optional<UrlComponents> parse(std::string_view text);

  bool operator==(const UrlComponents&) const = default;
};

}  // namespace tavrin::foundation
