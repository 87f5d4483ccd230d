#include "backend/QueryItems.h"

#include <algorithm>

namespace tavrin::backend {
namespace {

bool isLiteral(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/' || c == '?';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string QueryItems::percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isLiteral(byte)) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0xF]);
    }
  }
  return encoded;
}

std::string QueryItems::percentDecoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

std::string QueryItems::encode(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string encoded;
  for (const auto& [name, value] : items) {
    if (!encoded.empty()) encoded.push_back('&');
    encoded.append(percentEncoded(name)).append("=").append(percentEncoded(value));
  }
  return encoded;
}

std::vector<QueryItem> QueryItems::decode(std::string_view query) {
  std::vector<QueryItem> items;
  std::size_t start = 0;
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string_view item = query.substr(start, end - start);
    if (!item.empty()) {
      const std::size_t equals = item.find('=');
      if (equals == std::string_view::npos) {
        items.push_back({percentDecoded(item), std::nullopt});
      } else {
        items.push_back({percentDecoded(item.substr(0, equals)), percentDecoded(item.substr(equals + 1))});
      }
    }
    start = end + 1;
  }
  return items;
}

std::optional<std::string> QueryItems::firstValue(const std::vector<QueryItem>& items,
                                                  std::string_view name) {
  for (const auto& item : items) {
    if (item.name == name) return item.value;
  }
  return std::nullopt;
}

}  // namespace tavrin::backend
