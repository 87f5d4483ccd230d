#pragma once
// Whether every value of a run is finite. One NaN or infinity from a model, a downloaded
// array or a saved file spreads through every sum it enters and turns the result into an
// ordinary-looking wrong answer, so such input is checked before it is used. Stateless; any thread.

#include <algorithm>
#include <cmath>
#include <concepts>
#include <ranges>

namespace vocalframe::foundation {

template <std::ranges::input_range Values>
requires std::floating_point<std::ranges::range_value_t<Values>>
bool allFinite(const Values& values) {
  return std::ranges::all_of(values, [](auto value) { return std::isfinite(value); });
}

}  // namespace vocalframe::foundation
