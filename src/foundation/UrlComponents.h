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

// `reference` resolved against the absolute address `base` as RFC 3986 (section 5.2) resolves
// a URI reference: a reference with a scheme stands as it is, one without takes the parts it
// lacks from `base`, and dot segments are removed. Characters are not checked: the text
// is split as the RFC's Appendix B splits any text.
std::string resolveUrlReference(std::string_view base, std::string_view reference);

// A host that never leaves this computer: "localhost", an address of 127.0.0.0/8 in dotted
// decimal, or "[::1]" (case and one trailing dot ignored). Anything else, "127.x.example"
// included, is not.
bool isLoopbackHost(std::string_view host);

// An http address whose host is not loopback: what it carries, keys included, crosses the
// network unencrypted. False for https, for loopback and for text that is no absolute URL.
bool isUnencryptedRemoteURL(std::string_view url);

}  // namespace tavrin::foundation
