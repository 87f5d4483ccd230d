#include "platform/atspi/AtspiArgumentCheck.h"

#include <algorithm>
#include <cassert>
#include <optional>

namespace tavrin::platform {
namespace {

struct CountedThing {
  const char* name;
  std::int64_t count;
};

// The count an index of the kind must stay below; none for kinds that are not indices.
std::optional<CountedThing> indexBound(AtspiArgumentKind kind, const AtspiElementCounts& counts) {
  switch (kind) {
    case AtspiArgumentKind::childIndex:
      return CountedThing{"child", counts.children};
    case AtspiArgumentKind::actionIndex:
      return CountedThing{"action", counts.actions};
    case AtspiArgumentKind::row:
      return CountedThing{"row", counts.rows};
    case AtspiArgumentKind::column:
      return CountedThing{"column", counts.columns};
    case AtspiArgumentKind::cellIndex:
      return CountedThing{"cell", counts.rows * counts.columns};
    case AtspiArgumentKind::selectionIndex:
      return CountedThing{"selection", counts.selections};
    default:
      return std::nullopt;
  }
}

// The string the call gives, whose length a givenLength argument is measured against.
std::int64_t givenStringLength(const AtspiMethod& method, const AtspiArgumentValues& values) {
  const auto kinds = method.argumentKinds();
  const auto string = std::find(kinds.begin(), kinds.end(), AtspiArgumentKind::string);
  assert(string != kinds.end());
  return values[static_cast<std::size_t>(string - kinds.begin())];
}

// The value as the element can take it: clamped into the text, or the same.
std::int64_t clamped(AtspiArgumentKind kind, std::int64_t value, std::int64_t characters,
                     std::int64_t givenLength) {
  switch (kind) {
    case AtspiArgumentKind::rangeStart:
      return std::clamp<std::int64_t>(value, 0, characters);
    case AtspiArgumentKind::textOffset:
    case AtspiArgumentKind::rangeEnd:
      return value < 0 ? characters : std::min(value, characters);
    case AtspiArgumentKind::givenLength:
      return value < 0 ? givenLength : std::min(value, givenLength);
    default:
      return value;
  }
}

}  // namespace

AtspiArgumentCheck checkAtspiArguments(const AtspiMethod& method, const AtspiArgumentValues& values,
                                       const AtspiElementCounts& counts) {
  const auto kinds = method.argumentKinds();
  assert(values.size() == kinds.size());
  AtspiArgumentCheck check{values, {}};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const AtspiArgumentKind kind = kinds[i];
    const std::int64_t value = values[i];
    if (const auto bound = indexBound(kind, counts); bound && (value < 0 || value >= bound->count)) {
      check.refusal = "there is no " + std::string(bound->name) + " " + std::to_string(value) + " of " +
                      std::to_string(bound->count);
      return check;
    }
    if (const std::size_t size = atspiEnumerationSize(kind);
        size > 0 && (value < 0 || value >= static_cast<std::int64_t>(size))) {
      check.refusal = "argument " + std::to_string(i + 1) + " is " + std::to_string(value) +
                      ", not one of the " + std::to_string(size) + " values of its enumeration";
      return check;
    }
    const std::int64_t given = kind == AtspiArgumentKind::givenLength ? givenStringLength(method, values) : 0;
    check.values[i] = clamped(kind, value, counts.characters, given);
  }
  return check;
}

}  // namespace tavrin::platform
