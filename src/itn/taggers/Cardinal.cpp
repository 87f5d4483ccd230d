#include "itn/taggers/Cardinal.h"

#include <span>
#include <unordered_map>
#include <vector>

#include "itn/Text.h"

namespace tavrin::itn {
namespace {

using Words = std::span<const std::string_view>;

template <typename Value>
using WordTable = std::unordered_map<std::string_view, Value>;

const WordTable<int>& onesTable() {
  static const WordTable<int> table{{"zero", 0},     {"one", 1},        {"two", 2},       {"three", 3},
                                    {"four", 4},     {"five", 5},       {"six", 6},       {"seven", 7},
                                    {"eight", 8},    {"nine", 9},       {"ten", 10},      {"eleven", 11},
                                    {"twelve", 12},  {"thirteen", 13},  {"fourteen", 14}, {"fifteen", 15},
                                    {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19}};
  return table;
}

const WordTable<int>& tensTable() {
  static const WordTable<int> table{{"twenty", 20}, {"thirty", 30},  {"forty", 40},  {"fifty", 50},
                                    {"sixty", 60},  {"seventy", 70}, {"eighty", 80}, {"ninety", 90}};
  return table;
}

constexpr Int128 power10(int exponent) {
  Int128 value = 1;
  for (int i = 0; i < exponent; ++i) value *= 10;
  return value;
}

const WordTable<Int128>& scalesTable() {
  static const WordTable<Int128> table{{"hundred", 100},
                                       {"thousand", 1000},
                                       {"million", power10(6)},
                                       {"billion", power10(9)},
                                       {"trillion", power10(12)},
                                       {"quadrillion", power10(15)},
                                       {"quintillion", power10(18)},
                                       {"sextillion", power10(21)},
                                       {"lakh", 100000},
                                       {"crore", 10000000}};
  return table;
}

template <typename Value>
std::optional<Value> lookup(const WordTable<Value>& table, std::string_view word) {
  const auto found = table.find(word);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

// One to ninety-nine as a speaker says it: a tens word with an optional digit after it,
// or one word from one to nineteen. Advances pos past what it read.
std::optional<int> readBelowHundred(Words words, std::size_t& pos) {
  if (pos >= words.size()) return std::nullopt;
  if (const auto tens = lookup(tensTable(), words[pos])) {
    ++pos;
    if (pos < words.size()) {
      const auto ones = lookup(onesTable(), words[pos]);
      if (ones && *ones >= 1 && *ones <= 9) {
        ++pos;
        return *tens + *ones;
      }
    }
    return *tens;
  }
  const auto ones = lookup(onesTable(), words[pos]);
  if (!ones || *ones == 0) return std::nullopt;
  ++pos;
  return *ones;
}

// One group between scale words: an optional hundreds part, then a number below a hundred.
std::optional<Int128> readGroup(Words words, std::size_t& pos) {
  std::size_t probe = pos;
  const auto head = readBelowHundred(words, probe);
  if (probe < words.size() && words[probe] == "hundred") {
    pos = probe + 1;
    const Int128 hundreds = Int128{head.value_or(1)} * 100;
    return hundreds + readBelowHundred(words, pos).value_or(0);
  }
  if (!head) return std::nullopt;
  pos = probe;
  return *head;
}

// Scale words in falling order, each with the group before it as its multiplier.
std::optional<Int128> readWellFormed(Words words) {
  if (words.size() == 1 && words[0] == "zero") return 0;
  Int128 total = 0;
  std::optional<Int128> previousScale;
  std::size_t pos = 0;
  while (pos < words.size()) {
    const auto group = readGroup(words, pos);
    const bool atScale = pos < words.size() && words[pos] != "hundred";
    const auto scale = atScale ? lookup(scalesTable(), words[pos]) : std::nullopt;
    if (!scale) {
      if (!group || pos != words.size()) return std::nullopt;
      return checkedAdd(total, *group);
    }
    if (previousScale && *scale >= *previousScale) return std::nullopt;
    previousScale = scale;
    ++pos;
    const auto scaled = checkedMul(group.value_or(1), *scale);
    if (!scaled) return std::nullopt;
    const auto sum = checkedAdd(total, *scaled);
    if (!sum) return std::nullopt;
    total = *sum;
  }
  return total;
}

std::optional<Int128> parseWords(Words words) {
  if (words.empty()) return std::nullopt;
  // A two-digit head before "hundred" (nineteen hundred, twenty hundred) reads the rest as
  // its own number.
  if (words.size() >= 2 && words[1] == "hundred") {
    const auto ones = lookup(onesTable(), words[0]);
    const auto tens = lookup(tensTable(), words[0]);
    const bool teen = ones && *ones >= 11 && *ones <= 19;
    if (teen || tens) {
      const Int128 head = Int128{teen ? *ones : *tens} * 100;
      if (words.size() == 2) return head;
      if (const auto rest = parseWords(words.subspan(2))) return checkedAdd(head, *rest);
    }
  }
  return readWellFormed(words);
}

}  // namespace

std::optional<int> cardinalOnesValue(std::string_view lowerWord) { return lookup(onesTable(), lowerWord); }
std::optional<int> cardinalTensValue(std::string_view lowerWord) { return lookup(tensTable(), lowerWord); }
std::optional<Int128> cardinalScaleValue(std::string_view lowerWord) {
  return lookup(scalesTable(), lowerWord);
}

// A number phrase opens with a number word or with one of the words the parser skips.
bool canStartCardinalWords(std::string_view lowerWord) {
  return lowerWord == "a" || lowerWord == "and" || onesTable().contains(lowerWord) ||
         tensTable().contains(lowerWord) || scalesTable().contains(lowerWord);
}

bool canStartCardinal(std::string_view lowerWord) {
  return lowerWord == "minus" || lowerWord == "negative" || canStartCardinalWords(lowerWord);
}

std::optional<Int128> parseCardinalWords(std::string_view text) {
  const std::string lower = lowercased(text);
  std::vector<std::string_view> words;
  for (const auto word : splitWords(lower)) {
    if (word != "a" && word != "and") words.push_back(word);
  }
  return parseWords(words);
}

std::optional<std::int64_t> parseCardinal64(std::string_view text) {
  const auto value = parseCardinalWords(text);
  return value ? toInt64(*value) : std::nullopt;
}

std::optional<std::string> tagCardinal(std::string_view text) {
  const std::string lower = lowercased(text);
  const std::string_view trimmed = trimWhitespace(lower);
  if (trimmed == "zero") return "0";
  std::string_view rest = trimmed;
  bool negative = false;
  if (trimmed.size() >= 6 && trimmed.starts_with("minus ")) {
    rest = trimmed.substr(6);
    negative = true;
  } else if (trimmed.size() > 8 && trimmed.starts_with("negative ")) {
    rest = trimmed.substr(9);
    negative = true;
  }
  const auto value = parseCardinalWords(rest);
  if (!value) return std::nullopt;
  return (negative ? "-" : "") + toDecimal(*value);
}

}  // namespace tavrin::itn
