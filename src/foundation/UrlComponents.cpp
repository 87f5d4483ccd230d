#include "foundation/UrlComponents.h"

#include <algorithm>
#include <cctype>

namespace tavrin::foundation {
namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isUriCharacter(char c) {
  static constexpr std::string_view kPunctuation = "-._~:/?#[]@!$&'()*+,;=";
  return isAlpha(c) || isDigit(c) || kPunctuation.find(c) != std::string_view::npos;
}

// Only URI characters, and every "%" starts a two-digit escape.
bool hasValidCharacters(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
    } else if (!isUriCharacter(text[i])) {
      return false;
    }
  }
  return true;
}

bool isValidScheme(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(scheme.front())) return false;
  return std::all_of(scheme.begin(), scheme.end(),
                     [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

bool parseAuthority(std::string_view authority, UrlComponents& parts) {
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const auto userInfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const auto colon = userInfo.find(':');
    parts.user = std::string(userInfo.substr(0, colon));
    if (colon != std::string_view::npos) parts.password = std::string(userInfo.substr(colon + 1));
  }
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    const auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.find_first_of("[]") != std::string_view::npos && (host.front() != '[' || host.back() != ']')) {
    return false;
  }
  if (!std::all_of(port.begin(), port.end(), isDigit)) return false;
  parts.host = std::string(host);
  if (!port.empty()) parts.port = std::string(port);
  return true;
}

}  // namespace

std::optional<UrlComponents> UrlComponents::parse(std::string_view text) {
  if (!hasValidCharacters(text)) return std::nullopt;
  UrlComponents parts;
  if (const auto hash = text.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  if (const auto question = text.find('?'); question != std::string_view::npos) {
    parts.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  if (const auto colon = text.find(':'); colon != std::string_view::npos && colon < text.find('/')) {
    const auto scheme = text.substr(0, colon);
    if (!isValidScheme(scheme)) return std::nullopt;
    parts.scheme = std::string(scheme);
    text.remove_prefix(colon + 1);
  }
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    const auto slash = text.find('/');
    if (!parseAuthority(text.substr(0, slash), parts)) return std::nullopt;
    text = slash == std::string_view::npos ? std::string_view{} : text.substr(slash);
  }
  if (text.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  parts.path = std::string(text);
  return parts;
}

namespace {

// The five parts of any text, as RFC 3986 Appendix B splits it; an absent part is nothing,
// an empty one is empty.
struct ReferenceParts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

ReferenceParts splitReference(std::string_view text) {
  ReferenceParts parts;
  if (const auto hash = text.find('#'); hash != std::string_view::npos) {
    parts.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  if (const auto question = text.find('?'); question != std::string_view::npos) {
    parts.query = text.substr(question + 1);
    text = text.substr(0, question);
  }
  if (const auto colon = text.find(':');
      colon != std::string_view::npos && colon > 0 && colon < text.find('/')) {
    parts.scheme = text.substr(0, colon);
    text.remove_prefix(colon + 1);
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const auto slash = std::min(text.find('/'), text.size());
    parts.authority = text.substr(0, slash);
    text.remove_prefix(slash);
  }
  parts.path = text;
  return parts;
}

// The last segment of `output` and the slash before it gone.
void dropLastSegment(std::string& output) {
  const auto slash = output.rfind('/');
  output.erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 section 5.2.4, in time linear in the path.
std::string removeDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      dropLastSegment(output);
    } else if (input == "/..") {
      input = "/";
      dropLastSegment(output);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const auto end = std::min(input.find('/', 1), input.size());
      output.append(input.substr(0, end));
      input.remove_prefix(end);
    }
  }
  return output;
}

// RFC 3986 section 5.2.3: a relative path taken in the base's folder.
std::string mergedPath(const ReferenceParts& base, std::string_view path) {
  if (base.authority && base.path.empty()) return "/" + std::string(path);
  const auto slash = base.path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(base.path.substr(0, slash + 1)) + std::string(path);
}

// Four dotted decimal numbers of at most 255 whose first is 127.
bool isLoopbackIPv4(std::string_view host) {
  int parts = 0;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isDigit)) return false;
    const int value = std::stoi(std::string(part));
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

}  // namespace

std::string resolveUrlReference(std::string_view base, std::string_view reference) {
  const ReferenceParts from = splitReference(base);
  const ReferenceParts to = splitReference(reference);
  std::optional<std::string_view> scheme = to.scheme ? to.scheme : from.scheme;
  std::optional<std::string_view> authority = to.authority;
  std::optional<std::string_view> query = to.query;
  std::string path;
  if (to.scheme || to.authority) {
    path = removeDotSegments(to.path);
  } else {
    authority = from.authority;
    if (to.path.empty()) {
      path = std::string(from.path);
      if (!query) query = from.query;
    } else {
      path = removeDotSegments(to.path.starts_with('/') ? std::string(to.path) : mergedPath(from, to.path));
    }
  }
  std::string text;
  if (scheme) text.append(*scheme).append(":");
  if (authority) text.append("//").append(*authority);
  text += path;
  if (query) text.append("?").append(*query);
  if (to.fragment) text.append("#").append(*to.fragment);
  return text;
}

bool isLoopbackHost(std::string_view host) {
  std::string name(host);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name.ends_with('.')) name.pop_back();
  return name == "localhost" || name == "[::1]" || isLoopbackIPv4(name);
}

bool isUnencryptedRemoteURL(std::string_view url) {
  const auto parts = UrlComponents::parse(url);
  if (!parts || !parts->scheme || !parts->host || parts->host->empty()) return false;
  std::string scheme = *parts->scheme;
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return scheme == "http" && !isLoopbackHost(*parts->host);
}

}  // namespace tavrin::foundation
