#include "foundation/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tavrin::foundation {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at `i`, or 0 when the bytes there
// are not one (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t validSequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = i + 2; k < i + length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  return length;
}

class Writer {
 public:
  Writer(JsonWriteStyle style, std::string& out) : style_(style), out_(out) {}

  void value(const Json& json, int depth) {
    switch (json.type()) {
      case Json::value_t::null:
      case Json::value_t::discarded:
        out_ += "null";
        break;
      case Json::value_t::boolean:
        out_ += json.get<bool>() ? "true" : "false";
        break;
      case Json::value_t::number_integer:
        integer(json.get<Json::number_integer_t>());
        break;
      case Json::value_t::number_unsigned:
        integer(json.get<Json::number_unsigned_t>());
        break;
      case Json::value_t::number_float:
        fractional(json.get<Json::number_float_t>());
        break;
      case Json::value_t::string:
        string(json.get_ref<const Json::string_t&>());
        break;
      case Json::value_t::array:
        array(json, depth);
        break;
      case Json::value_t::object:
        object(json, depth);
        break;
      case Json::value_t::binary:
        // Binary values never come from JSON text or from our encoders.
        out_ += "null";
        break;
    }
  }

 private:
  template <class Integer>
  void integer(Integer number) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, result.ptr);
  }

  void fractional(double number) {
    if (!std::isfinite(number)) throw JsonEncodingError(JsonEncodingErrorCode::nonFiniteNumber, "");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    const std::string_view text{buffer, static_cast<std::size_t>(result.ptr - buffer)};
    out_ += text;
    if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  }

  void string(std::string_view text) {
    out_ += '"';
    for (std::size_t i = 0; i < text.size();) {
      const char c = text[i];
      const std::size_t length = validSequenceLength(text, i);
      if (length == 0) {
        out_ += kReplacementCharacter;
        ++i;
        continue;
      }
      if (length > 1) {
        out_.append(text, i, length);
        i += length;
        continue;
      }
      escaped(c);
      ++i;
    }
    out_ += '"';
  }

  void escaped(char c) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        return;
      case '\\':
        out_ += "\\\\";
        return;
      case '/':
        out_ += style_.escapeSlashes ? "\\/" : "/";
        return;
      case '\b':
        out_ += "\\b";
        return;
      case '\f':
        out_ += "\\f";
        return;
      case '\n':
        out_ += "\\n";
        return;
      case '\r':
        out_ += "\\r";
        return;
      case '\t':
        out_ += "\\t";
        return;
      default:
        break;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      out_ += "\\u00";
      out_ += kHex[(c >> 4) & 0xF];
      out_ += kHex[c & 0xF];
      return;
    }
    out_ += c;
  }

  void array(const Json& json, int depth) {
    if (json.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const Json& element : json) {
      separator(first, depth + 1);
      value(element, depth + 1);
    }
    closing(depth);
    out_ += ']';
  }

  void object(const Json& json, int depth) {
    if (json.empty()) {
      out_ += "{}";
      return;
    }
    const auto& members = json.get_ref<const Json::object_t&>();
    std::vector<const Json::object_t::value_type*> order;
    order.reserve(members.size());
    for (const auto& member : members) order.push_back(&member);
    if (style_.sortedKeys) {
      std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    }
    out_ += '{';
    bool first = true;
    for (const auto* member : order) {
      separator(first, depth + 1);
      string(member->first);
      out_ += style_.pretty ? " : " : ":";
      value(member->second, depth + 1);
    }
    closing(depth);
    out_ += '}';
  }

  void separator(bool& first, int depth) {
    if (!first) out_ += ',';
    first = false;
    newline(depth);
  }

  void closing(int depth) { newline(depth); }

  void newline(int depth) {
    if (!style_.pretty) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  JsonWriteStyle style_;
  std::string& out_;
};

}  // namespace

std::string writeJson(const Json& value, JsonWriteStyle style) {
  std::string out;
  Writer{style, out}.value(value, 0);
  return out;
}

}  // namespace tavrin::foundation
