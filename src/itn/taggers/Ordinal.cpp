#include "itn/taggers/Ordinal.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "itn/Text.h"
#include "itn/taggers/Cardinal.h"

namespace tavrin::itn {
namespace {

using OrdinalTable = std::unordered_map<std::string_view, std::int64_t>;

const OrdinalTable& ordinalOnes() {
  static const OrdinalTable table{
      {"zeroth", 0},     {"first", 1},      {"second", 2},       {"third", 3},       {"fourth", 4},
      {"fifth", 5},      {"sixth", 6},      {"seventh", 7},      {"eighth", 8},      {"ninth", 9},
      {"tenth", 10},     {"eleventh", 11},  {"twelfth", 12},     {"thirteenth", 13}, {"fourteenth", 14},
      {"fifteenth", 15}, {"sixteenth", 16}, {"seventeenth", 17}, {"eighteenth", 18}, {"nineteenth", 19}};
  return table;
}

const OrdinalTable& ordinalTens() {
  static const OrdinalTable table{{"twentieth", 20}, {"thirtieth", 30}, {"fortieth", 40},
                                  {"fiftieth", 50},  {"sixtieth", 60},  {"seventieth", 70},
                                  {"eightieth", 80}, {"ninetieth", 90}};
  return table;
}

const OrdinalTable& ordinalScales() {
  static const OrdinalTable table{
      {"hundredth", 100}, {"thousandth", 1000}, {"millionth", 1000000}, {"billionth", 1000000000}};
  return table;
}

std::optional<std::int64_t> find(const OrdinalTable& table, std::string_view word) {
  const auto found = table.find(word);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

const char* suffixFor(std::int64_t value) {
  const std::int64_t lastTwo = value % 100;
  if (lastTwo == 11 || lastTwo == 12 || lastTwo == 13) return "th";
  switch (value % 10) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
}

}  // namespace

bool canStartOrdinal(std::string_view lowerWord) {
  return canStartCardinalWords(lowerWord) || ordinalOnes().contains(lowerWord) ||
         ordinalTens().contains(lowerWord) || ordinalScales().contains(lowerWord);
}

std::optional<std::string> tagOrdinal(std::string_view text) {
  const std::string lower = lowercased(text);
  const auto words = splitWords(lower);
  if (words.empty()) return std::nullopt;
  const std::string_view last = words.back();
  const auto ones = find(ordinalOnes(), last);
  const auto tens = ones ? ones : find(ordinalTens(), last);
  const auto scale = tens ? std::nullopt : find(ordinalScales(), last);
  const auto unit = tens ? tens : scale;
  if (!unit) return std::nullopt;
  Int128 value = *unit;
  if (words.size() > 1) {
    const auto prefix = parseCardinal64(joinWords({words.begin(), words.end() - 1}));
    if (!prefix) return std::nullopt;
    value = scale ? Int128{*prefix} * *unit : Int128{*prefix} + *unit;
  }
  const auto result = toInt64(value);
  if (!result) return std::nullopt;
  return std::to_string(*result) + suffixFor(*result);
}

}  // namespace tavrin::itn
