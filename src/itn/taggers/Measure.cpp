#include "itn/taggers/Measure.h"

#include "itn/Text.h"
#include "itn/taggers/Cardinal.h"
#include "itn/taggers/Decimal.h"
#include "itn/taggers/MeasureUnits.h"

namespace tavrin::itn {
namespace {

constexpr std::string_view kMilesPerHour = " miles per hour";
constexpr std::string_view kForcePerSquareCentimeter = " kilograms force per square centimeter";

std::string squareOf(std::string_view symbol) {
  if (symbol == "ft") return "sq ft";
  if (symbol == "mi") return "sq mi";
  return std::string(symbol) + "²";
}

std::string cubicOf(std::string_view symbol) { return std::string(symbol) + "³"; }

// "five square feet": the unit after the last " square " (or " cubic ").
std::optional<SplitMeasure> splitPowered(std::string_view phrase, std::string_view marker,
                                         std::string (*powerOf)(std::string_view)) {
  const auto at = phrase.rfind(marker);
  const auto symbol = unitSymbol(phrase.substr(at + marker.size()));
  if (!symbol) return std::nullopt;
  return SplitMeasure{std::string(phrase.substr(0, at)), powerOf(*symbol)};
}

std::optional<SplitMeasure> splitUnit(std::string_view phrase) {
  if (phrase.ends_with(kMilesPerHour))
    return SplitMeasure{std::string(phrase.substr(0, phrase.size() - kMilesPerHour.size())), "mph"};
  if (phrase.find(" square ") != std::string_view::npos) return splitPowered(phrase, " square ", squareOf);
  if (phrase.find(" cubic ") != std::string_view::npos) return splitPowered(phrase, " cubic ", cubicOf);
  for (const auto& unit : measureUnits()) {
    if (phrase.ends_with(unit.spokenEnding)) {
      return SplitMeasure{std::string(phrase.substr(0, phrase.size() - unit.spokenEnding.size())),
                          std::string(unit.symbol)};
    }
  }
  return std::nullopt;
}

// The number before a "per square" or "per cubic" unit: "5 /km²".
std::optional<std::string> perPowered(std::string_view lower, std::string_view marker,
                                      std::string_view power) {
  const auto at = lower.find(marker);
  const auto number = readMeasureNumber(trimWhitespace(lower.substr(0, at)));
  const auto symbol = unitSymbol(lower.substr(at + marker.size()));
  if (!number || !symbol) return std::nullopt;
  return *number + " /" + std::string(*symbol) + std::string(power);
}

std::optional<std::string> tagSpecialForm(std::string_view lower) {
  if (lower.ends_with(kMilesPerHour)) {
    const auto number =
        readMeasureNumber(trimWhitespace(lower.substr(0, lower.size() - kMilesPerHour.size())));
    if (!number) return std::nullopt;
    return *number + " mph";
  }
  if (lower.ends_with(kForcePerSquareCentimeter)) {
    const auto number =
        readMeasureNumber(trimWhitespace(lower.substr(0, lower.size() - kForcePerSquareCentimeter.size())));
    if (!number) return std::nullopt;
    return *number + " kgf/cm²";
  }
  if (lower.find(" per square ") != std::string_view::npos) return perPowered(lower, " per square ", "²");
  if (lower.find(" per cubic ") != std::string_view::npos) return perPowered(lower, " per cubic ", "³");
  const auto per = lower.find(" per ");
  if (per == std::string_view::npos) return std::nullopt;
  const auto measure = splitValueAndUnit(lower.substr(0, per));
  const auto denominator = unitSymbol(lower.substr(per + 5));
  if (!measure || !denominator) return std::nullopt;
  return measure->value + " " + measure->unit + "/" + std::string(*denominator);
}

}  // namespace

std::optional<std::string> readMeasureNumber(std::string_view phrase) {
  if (containsPointWord(phrase) || phrase.starts_with("point ")) return tagDecimal(phrase);
  const auto value = parseCardinal64(phrase);
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

std::optional<SplitMeasure> splitValueAndUnit(std::string_view phrase) {
  const bool negative = phrase.starts_with("minus ");
  if (negative) phrase.remove_prefix(6);
  auto measure = splitUnit(phrase);
  if (!measure) return std::nullopt;
  const auto number = readMeasureNumber(trimWhitespace(measure->value));
  if (!number) return std::nullopt;
  measure->value = (negative ? "-" : "") + *number;
  return measure;
}

bool canStartMeasure(std::string_view lowerWord) {
  return lowerWord == "point" || canStartCardinal(lowerWord);
}

std::optional<std::string> tagMeasure(std::string_view text) {
  const std::string lower = lowercased(trimWhitespace(text));
  if (auto special = tagSpecialForm(lower)) return special;
  const auto measure = splitValueAndUnit(lower);
  if (!measure) return std::nullopt;
  return measure->value + " " + measure->unit;
}

}  // namespace tavrin::itn
