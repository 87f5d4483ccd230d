#include "itn/taggers/MeasureUnits.h"

#include <array>

#include "itn/Text.h"

namespace tavrin::itn {
namespace {

// SI prefixes keep their case: mega and giga are capitals, milli is small.
constexpr std::array<MeasureUnit, 90> kUnits{{
    {" kilo watt hours", "kWh"},
    {" giga watt hours", "GWh"},
    {" mega watt hours", "MWh"},
    {" watt hours", "Wh"},
    {" kilograms force", "kgf"},
    {" astronomical units", "au"},
    {" miles per hour", "mph"},
    {" kilometers per hour", "km/h"},
    {" square kilometers", "km²"},
    {" square kilometer", "km²"},
    {" square meters", "m²"},
    {" square meter", "m²"},
    {" square feet", "sq ft"},
    {" square foot", "sq ft"},
    {" square miles", "sq mi"},
    {" square mile", "sq mi"},
    {" cubic meters", "m³"},
    {" cubic meter", "m³"},
    {" cubic deci meters", "dm³"},
    {" cubic decimeters", "dm³"},
    {" peta bytes", "pb"},
    {" petabytes", "pb"},
    {" giga bytes", "gb"},
    {" gigabytes", "gb"},
    {" mega bytes", "mb"},
    {" megabytes", "mb"},
    {" kilo bytes", "kb"},
    {" kilobytes", "kb"},
    {" kilobits", "kb"},
    {" bytes", "b"},
    {" megawatts", "MW"},
    {" megawatt", "MW"},
    {" kilowatts", "kW"},
    {" kilowatt", "kW"},
    {" gigawatts", "GW"},
    {" watts", "W"},
    {" watt", "W"},
    {" horsepower", "hp"},
    {" gigabits per second", "gbps"},
    {" gigabit per second", "gbps"},
    {" megabits per second", "mbps"},
    {" megabit per second", "mbps"},
    {" degrees celsius", "°C"},
    {" degree celsius", "°C"},
    {" degrees fahrenheit", "°F"},
    {" degree fahrenheit", "°F"},
    {" kelvin", "K"},
    {" megahertz", "mhz"},
    {" kilohertz", "khz"},
    {" hertz", "hz"},
    {" milli volt", "mv"},
    {" millivolts", "mv"},
    {" volts", "v"},
    {" volt", "v"},
    {" mega siemens", "MS"},
    {" micrometers", "μm"},
    {" micrometer", "μm"},
    {" nanometers", "nm"},
    {" nanometer", "nm"},
    {" millimeters", "mm"},
    {" millimeter", "mm"},
    {" centimeters", "cm"},
    {" centimeter", "cm"},
    {" kilometers", "km"},
    {" kilometer", "km"},
    {" meters", "m"},
    {" meter", "m"},
    {" feet", "ft"},
    {" foot", "ft"},
    {" miles", "mi"},
    {" mile", "mi"},
    {" ounces", "oz"},
    {" ounce", "oz"},
    {" kilograms", "kg"},
    {" kilogram", "kg"},
    {" grams", "g"},
    {" gram", "g"},
    {" kilo liters", "kl"},
    {" milliliters", "ml"},
    {" milliliter", "ml"},
    {" liters", "l"},
    {" liter", "l"},
    {" c c", "cc"},
    {" hectares", "ha"},
    {" hectare", "ha"},
    {" hours", "h"},
    {" hour", "h"},
    {" lumens", "lm"},
    {" lumen", "lm"},
    {" percent", "%"},
}};

struct FallbackUnit {
  std::string_view word;
  std::string_view symbol;
};

constexpr std::array<FallbackUnit, 38> kFallbackUnits{{
    {"foot", "ft"},       {"feet", "ft"},        {"mile", "mi"},       {"miles", "mi"},
    {"hour", "h"},        {"hours", "h"},        {"gram", "g"},        {"grams", "g"},
    {"meter", "m"},       {"meters", "m"},       {"liter", "l"},       {"liters", "l"},
    {"litre", "l"},       {"litres", "l"},       {"second", "s"},      {"seconds", "s"},
    {"minute", "min"},    {"minutes", "min"},    {"hectare", "ha"},    {"hectares", "ha"},
    {"kilogram", "kg"},   {"kilograms", "kg"},   {"kilometer", "km"},  {"kilometers", "km"},
    {"decimeter", "dm"},  {"decimeters", "dm"},  {"deci meter", "dm"}, {"deci meters", "dm"},
    {"centimeter", "cm"}, {"centimeters", "cm"}, {"millimeter", "mm"}, {"millimeters", "mm"},
    {"micrometer", "μm"}, {"micrometers", "μm"}, {"nanometer", "nm"},  {"nanometers", "nm"},
    {"milliliter", "ml"}, {"milliliters", "ml"},
}};

}  // namespace

std::span<const MeasureUnit> measureUnits() { return kUnits; }

std::optional<std::string_view> unitSymbol(std::string_view unitText) {
  const std::string_view unit = trimWhitespace(unitText);
  for (const auto& entry : kUnits) {
    const std::string_view spoken = trimWhitespace(entry.spokenEnding);
    if (unit == spoken) return entry.symbol;
    if (unit == stripTrailingRepeats(spoken, "s")) return entry.symbol;
  }
  for (const auto& fallback : kFallbackUnits) {
    if (unit == fallback.word) return fallback.symbol;
  }
  return std::nullopt;
}

}  // namespace tavrin::itn
