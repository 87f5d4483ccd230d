#include "foundation/HttpRequest.h"

#include <algorithm>

namespace tavrin::foundation {
bool headerNamesEqual(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::optional<std::string_view> headerValue(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [field, value] : headers) {
    if (headerNamesEqual(field, name)) return value;
  }
  return std::nullopt;
}

HttpRequest& HttpRequest::setHeader(std::string_view name, std::string value) {
  std::erase_if(headers, [&](const auto& field) { return headerNamesEqual(field.first, name); });
  headers.emplace_back(std::string(name), std::move(value));
  return *this;
}

HttpRequest& HttpRequest::setJsonBody(std::string json) {
  body = std::move(json);
  return setHeader("Content-Type", "application/json");
}

}  // namespace tavrin::foundation
