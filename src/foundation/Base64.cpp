#include "foundation/Base64.h"

#include <array>

namespace tavrin::foundation {
namespace {

struct Alphabet {
  std::string_view digits;
  bool padded;
};

constexpr Alphabet kStandard{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true};
constexpr Alphabet kUrl{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false};

std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string encode(std::span<const std::uint8_t> bytes, const Alphabet& alphabet) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet.digits[(group >> shift) & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    const std::uint32_t group = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += alphabet.digits[(group >> 18) & 0x3F];
    out += alphabet.digits[(group >> 12) & 0x3F];
    if (rest == 2) out += alphabet.digits[(group >> 6) & 0x3F];
    if (alphabet.padded) out.append(3 - rest, '=');
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text, const Alphabet& alphabet,
                                                bool canonicalBits = true) {
  std::array<int, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < alphabet.digits.size(); ++i)
    values[static_cast<unsigned char>(alphabet.digits[i])] = static_cast<int>(i);

  std::size_t digitCount = text.size();
  if (alphabet.padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    while (digitCount > 0 && text.size() - digitCount < 2 && text[digitCount - 1] == '=') --digitCount;
  }
  // A final group of one digit cannot hold a byte.
  if (digitCount % 4 == 1) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(digitCount * 3 / 4);
  std::uint32_t group = 0;
  int bits = 0;
  for (std::size_t i = 0; i < digitCount; ++i) {
    const int value = values[static_cast<unsigned char>(text[i])];
    if (value < 0) return std::nullopt;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((group >> bits) & 0xFF));
    }
  }
  // The bits left over after the last byte must be zero in a canonical encoding.
  if (canonicalBits && (group & ((1U << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) { return encode(bytes, kStandard); }
std::string base64Encode(std::string_view bytes) { return encode(asBytes(bytes), kStandard); }
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  return decode(text, kStandard);
}

std::optional<std::vector<std::uint8_t>> base64DecodeIgnoringUnknown(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if (c == '=' || kStandard.digits.find(c) != std::string_view::npos) kept += c;
  return decode(kept, kStandard, false);
}

std::string base64UrlEncode(std::span<const std::uint8_t> bytes) { return encode(bytes, kUrl); }
std::string base64UrlEncode(std::string_view bytes) { return encode(asBytes(bytes), kUrl); }
std::optional<std::vector<std::uint8_t>> base64UrlDecode(std::string_view text) { return decode(text, kUrl); }

}  // namespace tavrin::foundation
