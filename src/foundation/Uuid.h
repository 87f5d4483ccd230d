#pragma once
// A 128-bit universally unique identifier: random (version 4) ones drawn from an
// injectable RandomSource, written in the canonical hyphenated text form in upper
// case (the stored form) or lower case where a record asks for it. In JSON it is
// that upper-case text. A value type; any thread.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/JsonCoding.h"
#include "foundation/RandomSource.h"

namespace tavrin::foundation {

class Uuid {
 public:
  constexpr Uuid() = default;
  explicit constexpr Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  static Uuid random(RandomSource& source);

  // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": 36 characters, groups 8-4-4-4-12.
  std::string uuidString() const;
  std::string lowercaseString() const;

  // Reads the canonical form in either case; anything else gives nothing.
  static std::optional<Uuid> parse(std::string_view text);

  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

  friend Json tavrinJsonEncode(const Uuid& uuid, JsonEncoder&) { return Json(uuid.uuidString()); }
  friend Uuid tavrinJsonDecode(const Json& json, JsonDecoder& decoder, std::type_identity<Uuid>);

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace tavrin::foundation

template <>
struct std::hash<tavrin::foundation::Uuid> {
  std::size_t operator()(const tavrin::foundation::Uuid& uuid) const noexcept;
};
