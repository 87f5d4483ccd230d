#pragma once
// The name=value items of a URL query or a form body. Names and values are written with
// only letters, digits, "-", ".", "_", "~", "/" and "?" left literal and every other
// UTF-8 byte (the space, "+", "&" and "=" included) as "%" and two hexadecimal digits,
// so no decoder can read them otherwise. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::backend {

struct QueryItem {
  std::string name;
  // Absent for an item written without "=".
  std::optional<std::string> value;
  bool operator==(const QueryItem&) const = default;
};

struct QueryItems {
  QueryItems() = delete;

  static std::string percentEncoded(std::string_view text);
  // "%" escapes read as bytes; a malformed escape stays as written.
  static std::string percentDecoded(std::string_view text);

  // name=value pairs joined with "&", in the given order.
  static std::string encode(const std::vector<std::pair<std::string, std::string>>& items);
  // The items of a query in their order; "+" is not read as a space.
  static std::vector<QueryItem> decode(std::string_view query);
  // The value of the first item named `name`, absent when there is none or it has no value.
  static std::optional<std::string> firstValue(const std::vector<QueryItem>& items, std::string_view name);
};

}  // namespace tavrin::backend
