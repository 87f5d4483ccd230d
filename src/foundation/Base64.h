#pragma once
// Strict base64 (RFC 4648): the standard alphabet with "=" padding, and the
// URL-safe alphabet without padding (PKCE verifiers and challenges). Decoding
// refuses anything a canonical encoder would not write: wrong or missing padding,
// characters outside the alphabet (white space included) and non-zero unused
// bits. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::foundation {

std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view bytes);
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);
// The lenient mode for data files written by other tools: characters outside the
// standard alphabet (line breaks, spaces) are skipped and unused bits may be set;
// the padding must still be right.
std::optional<std::vector<std::uint8_t>> base64DecodeIgnoringUnknown(std::string_view text);

// "-" and "_" in place of "+" and "/", and no "=" padding.
std::string base64UrlEncode(std::span<const std::uint8_t> bytes);
std::string base64UrlEncode(std::string_view bytes);
std::optional<std::vector<std::uint8_t>> base64UrlDecode(std::string_view text);

}  // namespace tavrin::foundation
