#pragma once
// Wire values of the backend's enumerations: every enumeration that travels as a JSON
// string specialises WireValues<E> with its table, in case order. Pure, any thread.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace tavrin::backend {

// Specialised per enumeration: static constexpr std::array<std::pair<E, std::string_view>, N> table.
template <class E>
struct WireValues;

template <class E>
concept WireEnum = requires {
  WireValues<E>::table;
};

// The wire text of a case.
template <WireEnum E>
constexpr std::string_view wireValue(E value) {
  for (const auto& [candidate, text] : WireValues<E>::table) {
    if (candidate == value) return text;
  }
  return {};
}

// The case whose wire text equals `text` exactly (case-sensitive); absent for any other text.
template <WireEnum E>
constexpr std::optional<E> fromWireValue(std::string_view text) {
  for (const auto& [candidate, wire] : WireValues<E>::table) {
    if (wire == text) return candidate;
  }
  return std::nullopt;
}

// Every case, in declaration order.
template <WireEnum E>
constexpr auto allCases() {
  std::array<E, WireValues<E>::table.size()> cases{};
  for (std::size_t i = 0; i < cases.size(); ++i) cases[i] = WireValues<E>::table[i].first;
  return cases;
}

}  // namespace tavrin::backend
