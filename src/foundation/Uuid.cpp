#include "foundation/Uuid.h"

#include <cstring>

namespace tavrin::foundation {
namespace {

constexpr bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

std::string format(const std::array<std::uint8_t, 16>& bytes, const char* digits) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Uuid Uuid::random(RandomSource& source) {
  std::array<std::uint8_t, 16> bytes{};
  source.fill(bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Uuid{bytes};
}

std::string Uuid::uuidString() const { return format(bytes_, "0123456789ABCDEF"); }

std::string Uuid::lowercaseString() const { return format(bytes_, "0123456789abcdef"); }

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isHyphenPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int value = hexValue(text[i]);
    if (value < 0) return std::nullopt;
    bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
    ++nibble;
  }
  return Uuid{bytes};
}

Uuid tavrinJsonDecode(const Json& json, JsonDecoder& decoder, std::type_identity<Uuid>) {
  const std::string& text = decoder.expectString(json);
  if (const auto uuid = Uuid::parse(text)) return *uuid;
  decoder.fail(JsonDecodingErrorCode::invalidValue, "\"" + text + "\" is not a UUID");
}

}  // namespace tavrin::foundation

std::size_t std::hash<tavrin::foundation::Uuid>::operator()(
    const tavrin::foundation::Uuid& uuid) const noexcept {
  std::uint64_t halves[2];
  std::memcpy(halves, uuid.bytes().data(), sizeof halves);
  return std::hash<std::uint64_t>{}(halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ULL));
}
