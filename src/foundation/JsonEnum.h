#pragma once
// Enumerations stored or sent as text: one table per enumeration gives each case
// its wire value, declared once next to the enumeration:
//
//   enum class ManagedLocalDaemonState { stopped, starting, warming, ready, failed };
//   TAVRIN_JSON_ENUM(ManagedLocalDaemonState, stopped, starting, warming, ready, failed)
//
//   enum class TavrinAIFailureClass { invalidResponse, timeout };
//   TAVRIN_JSON_ENUM_WIRE(TavrinAIFailureClass, (invalidResponse, "invalid_response"), (timeout, "timeout"))
//
// Put the macro in the enumeration's namespace. Pure functions; any thread.

#include <array>
#include <cassert>
#include <optional>
#include <string_view>
#include <type_traits>

#include "foundation/PreprocessorForEach.h"

namespace tavrin::foundation {

template <class E>
struct JsonEnumCase {
  E value;
  std::string_view wireValue;
};

template <class E>
concept JsonEnum = std::is_enum_v<E> && requires(E value) {
  tavrinJsonEnumCases(value);
};

// The cases in table order.
template <JsonEnum E>
constexpr auto allCases() {
  constexpr auto table = tavrinJsonEnumCases(E{});
  std::array<E, table.size()> cases{};
  for (std::size_t i = 0; i < table.size(); ++i) cases[i] = table[i].value;
  return cases;
}

template <JsonEnum E>
constexpr std::string_view wireValue(E value) {
  for (const auto& entry : tavrinJsonEnumCases(E{})) {
    if (entry.value == value) return entry.wireValue;
  }
  assert(false && "enumeration case without a wire value");
  return {};
}

// The case whose wire value is exactly `text` (case-sensitive), or nothing.
template <JsonEnum E>
constexpr std::optional<E> fromWireValue(std::string_view text) {
  for (const auto& entry : tavrinJsonEnumCases(E{})) {
    if (entry.wireValue == text) return entry.value;
  }
  return std::nullopt;
}

}  // namespace tavrin::foundation

// Wire values equal to the case names.
#define TAVRIN_JSON_ENUM(Enum, ...)                                                     \
  [[maybe_unused]] constexpr auto tavrinJsonEnumCases(Enum) {                           \
    return std::array{TAVRIN_FOR_EACH(TAVRIN_JSON_ENUM_NAMED_CASE, Enum, __VA_ARGS__)}; \
  }
#define TAVRIN_JSON_ENUM_NAMED_CASE(Enum, name) ::tavrin::foundation::JsonEnumCase<Enum>{Enum::name, #name},

// Wire values given as (case, "wire value") pairs.
#define TAVRIN_JSON_ENUM_WIRE(Enum, ...)                                               \
  [[maybe_unused]] constexpr auto tavrinJsonEnumCases(Enum) {                          \
    return std::array{TAVRIN_FOR_EACH(TAVRIN_JSON_ENUM_WIRE_CASE, Enum, __VA_ARGS__)}; \
  }
#define TAVRIN_JSON_ENUM_WIRE_CASE(Enum, pair) \
  ::tavrin::foundation::JsonEnumCase<Enum>{Enum::TAVRIN_JSON_PAIR_FIRST pair, TAVRIN_JSON_PAIR_SECOND pair},
#define TAVRIN_JSON_PAIR_FIRST(first, second) first
#define TAVRIN_JSON_PAIR_SECOND(first, second) second
