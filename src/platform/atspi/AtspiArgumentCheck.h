#pragma once
// Checks a call's arguments by value against what its element holds at the time of the call,
// by what each argument names (AtspiArgumentKind): an index of a child, action, row, column,
// cell or selection within its count (a selection to read may be one that does not exist); a
// text offset or range clamped to the text, as a "to the end" value asks; a length clamped to the
// string given; an enumeration within its values.
// Plain data; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/atspi/AtspiInterface.h"

namespace tavrin::platform {

// What the element holds, in the units the toolkit counts (a text's length in UTF-16 units).
struct AtspiElementCounts {
  std::int64_t children = 0;
  std::int64_t actions = 0;
  std::int64_t rows = 0;
  std::int64_t columns = 0;
  std::int64_t characters = 0;
  std::int64_t selections = 0;
};

// A call's arguments as the check reads them: each number as it is (a flag as 0 or 1), each
// string as its length in UTF-16 units.
using AtspiArgumentValues = std::vector<std::int64_t>;

struct AtspiArgumentCheck {
  AtspiArgumentValues values;  // to hand on: the numbers clamped where their kind allows
  std::string refusal;         // why the call is refused; empty when it is not

  bool refused() const { return !refusal.empty(); }
};

// `values` holds one value for each of the method's arguments.
AtspiArgumentCheck checkAtspiArguments(const AtspiMethod& method, const AtspiArgumentValues& values,
                                       const AtspiElementCounts& counts);

}  // namespace tavrin::platform
