#pragma once
// The unit vocabulary of spoken measures: the ordered table of spoken unit endings and
// their symbols, and the lookup of a lone unit word. Constant data; any thread.

#include <optional>
#include <span>
#include <string_view>

namespace tavrin::itn {

struct MeasureUnit {
  std::string_view spokenEnding;  // begins with one space
  std::string_view symbol;
};

// In matching order: longer endings stand before the shorter ones they contain.
std::span<const MeasureUnit> measureUnits();

std::optional<std::string_view> unitSymbol(std::string_view unitText);

}  // namespace tavrin::itn
