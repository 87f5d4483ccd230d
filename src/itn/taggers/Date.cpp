#include "itn/taggers/Date.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "itn/Text.h"
#include "itn/taggers/Cardinal.h"
#include "itn/taggers/Ordinal.h"

namespace tavrin::itn {
namespace {

using DateWords = std::vector<std::string_view>;

struct Named {
  std::string_view word;
  std::int64_t value;
};

template <std::size_t N>
std::optional<std::int64_t> valueOf(const std::array<Named, N>& table, std::string_view word) {
  for (const auto& entry : table) {
    if (entry.word == word) return entry.value;
  }
  return std::nullopt;
}

constexpr std::array<Named, 4> kQuarters{{{"first quarter of ", 1},
                                          {"second quarter of ", 2},
                                          {"third quarter of ", 3},
                                          {"fourth quarter of ", 4}}};

struct Era {
  std::string_view ending;
  std::string_view written;
};

constexpr std::array<Era, 4> kEras{{{" b c", "BC"}, {" bc", "BC"}, {" a d", "AD"}, {" ad", "AD"}}};

constexpr std::array<Named, 8> kDecades{{{"twenties", 20},
                                         {"thirties", 30},
                                         {"forties", 40},
                                         {"fifties", 50},
                                         {"sixties", 60},
                                         {"seventies", 70},
                                         {"eighties", 80},
                                         {"nineties", 90}}};

constexpr std::array<Named, 12> kDecadeCenturies{{{"ten", 10},
                                                  {"eleven", 11},
                                                  {"twelve", 12},
                                                  {"thirteen", 13},
                                                  {"fourteen", 14},
                                                  {"fifteen", 15},
                                                  {"sixteen", 16},
                                                  {"seventeen", 17},
                                                  {"eighteen", 18},
                                                  {"nineteen", 19},
                                                  {"twenty", 20},
                                                  {"twenty one", 21}}};

constexpr std::array<Named, 10> kYearCenturies{{{"eleven", 1100},
                                                {"twelve", 1200},
                                                {"thirteen", 1300},
                                                {"fourteen", 1400},
                                                {"fifteen", 1500},
                                                {"sixteen", 1600},
                                                {"seventeen", 1700},
                                                {"eighteen", 1800},
                                                {"nineteen", 1900},
                                                {"twenty", 2000}}};

constexpr std::array<std::string_view, 12> kMonths{"january",   "february", "march",    "april",
                                                   "may",       "june",     "july",     "august",
                                                   "september", "october",  "november", "december"};

constexpr std::array<std::string_view, 10> kTeens{"ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                                  "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};

constexpr std::array<std::string_view, 8> kTens{"twenty", "thirty",  "forty",  "fifty",
                                                "sixty",  "seventy", "eighty", "ninety"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

std::string joinFrom(const DateWords& words, std::size_t first, std::size_t last) {
  return joinWords(DateWords(words.begin() + static_cast<std::ptrdiff_t>(first),
                             words.begin() + static_cast<std::ptrdiff_t>(last)));
}

std::optional<std::int64_t> yearAfter(std::string_view rest, std::int64_t base) {
  if (rest.empty()) return base;
  const auto value = parseCardinal64(rest);
  if (!value || *value > INT64_MAX - base) return std::nullopt;
  return base + *value;
}

std::optional<std::string> tagQuarter(std::string_view lower) {
  for (const auto& quarter : kQuarters) {
    if (!lower.starts_with(quarter.word)) continue;
    if (const auto year = parseYearWords(lower.substr(quarter.word.size()))) {
      return "Q" + std::to_string(quarter.value) + " " + std::to_string(*year);
    }
  }
  return std::nullopt;
}

// A body that is itself a number is that year ("twenty one b c" is 21 BC); otherwise it is
// read as century and year ("nineteen ninety a d").
std::optional<std::int64_t> readEraYear(std::string_view body) {
  if (const auto whole = parseCardinal64(body)) return whole;
  const auto words = splitWords(body);
  if (words.size() < 2) return std::nullopt;
  const auto century = parseCardinal64(words[0]);
  const auto year = parseCardinal64(joinFrom(words, 1, words.size()));
  if (!century || !year || *century < 1 || *century > 99 || *year < 0 || *year > 99) return std::nullopt;
  return *century * 100 + *year;
}

std::optional<std::string> tagEra(std::string_view lower) {
  for (const auto& era : kEras) {
    if (!lower.ends_with(era.ending)) continue;
    if (const auto year = readEraYear(lower.substr(0, lower.size() - era.ending.size()))) {
      return std::to_string(*year) + std::string(era.written);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> tagDecade(std::string_view lower) {
  for (const auto& decade : kDecades) {
    if (!lower.ends_with(decade.word)) continue;
    const std::string_view prefix = trimWhitespace(lower.substr(0, lower.size() - decade.word.size()));
    const std::string written = std::to_string(decade.value) + "s";
    if (prefix.empty()) return written;
    if (const auto century = valueOf(kDecadeCenturies, prefix)) return std::to_string(*century) + written;
    return std::nullopt;
  }
  return std::nullopt;
}

// The month as the speaker typed it: the first typed word that lower-cases to it.
std::string typedMonth(const DateWords& typedWords, std::string_view lowerMonth) {
  for (const auto word : typedWords) {
    if (lowercased(word) == lowerMonth) return std::string(word);
  }
  return std::string(lowerMonth);
}

std::optional<std::string> dayNumber(std::string_view spokenDay) {
  const auto ordinal = tagOrdinal(spokenDay);
  if (!ordinal) return std::nullopt;
  return digitsOnly(*ordinal);
}

std::optional<std::string> tagDayOfMonth(std::string_view lower, const DateWords& typedWords) {
  if (!lower.starts_with("the ")) return std::nullopt;
  const auto pieces = splitAll(lower.substr(4), " of ");
  if (pieces.size() != 2) return std::nullopt;
  const auto day = dayNumber(pieces[0]);
  const auto words = splitWords(pieces[1]);
  if (!day || words.empty() || !lookupMonth(words[0])) return std::nullopt;
  const std::string month = typedMonth(typedWords, words[0]);
  if (words.size() == 1) return *day + " " + month;
  const auto year = parseYearWords(joinFrom(words, 1, words.size()));
  if (!year) return std::nullopt;
  return *day + " " + month + " " + std::to_string(*year);
}

std::optional<std::string> tagMonthFirst(const DateWords& words, const DateWords& typedWords) {
  if (words.size() < 2 || typedWords.empty() || !lookupMonth(words[0])) return std::nullopt;
  const std::string month(typedWords[0]);
  if (const auto year = parseYearWords(joinFrom(words, 1, words.size())))
    return month + " " + std::to_string(*year);
  const std::size_t lastEnd = std::min<std::size_t>(words.size(), 4);
  for (std::size_t end = 2; end <= lastEnd; ++end) {
    const auto day = dayNumber(joinFrom(words, 1, end));
    if (!day) continue;
    if (end == words.size()) return month + " " + *day;
    if (const auto year = parseYearWords(joinFrom(words, end, words.size()))) {
      return month + " " + *day + " " + std::to_string(*year);
    }
  }
  const auto day = parseCardinal64(words[1]);
  if (!day || *day < 1 || *day > 31) return std::nullopt;
  if (words.size() == 2) return month + " " + std::to_string(*day);
  const auto year = parseYearWords(joinFrom(words, 2, words.size()));
  if (!year) return std::nullopt;
  return month + " " + std::to_string(*day) + " " + std::to_string(*year);
}

std::optional<std::string> tagBareYear(std::string_view lower, const DateWords& words) {
  const bool thousands = lower.starts_with("two thousand") || lower.starts_with("one thousand");
  const bool teenHead = !words.empty() && contains(kTeens, words[0]) && words[0] != "ten";
  const bool twoWordYear =
      words.size() == 2 && ((words[0] == "twenty" && contains(kTeens, words[1])) ||
                            (teenHead && (contains(kTeens, words[1]) || contains(kTens, words[1]))));
  const bool longYear = words.size() >= 3 && (words[0] == "twenty" || teenHead);
  if (!thousands && !twoWordYear && !longYear) return std::nullopt;
  const auto year = parseYearWords(lower);
  if (!year) return std::nullopt;
  return std::to_string(*year);
}

}  // namespace

bool lookupMonth(std::string_view lowerWord) { return contains(kMonths, lowerWord); }

bool canStartDate(std::string_view lowerWord) {
  const auto quarterOpens = [lowerWord](const Named& quarter) {
    return quarter.word.substr(0, quarter.word.find(' ')) == lowerWord;
  };
  const auto endsWithDecade = [lowerWord](const Named& decade) { return lowerWord.ends_with(decade.word); };
  return lowerWord == "the" || lookupMonth(lowerWord) || canStartCardinalWords(lowerWord) ||
         std::any_of(kQuarters.begin(), kQuarters.end(), quarterOpens) ||
         std::any_of(kDecades.begin(), kDecades.end(), endsWithDecade);
}

std::optional<std::int64_t> parseYearWords(std::string_view lowerText) {
  const auto words = splitWords(lowerText);
  if (words.empty()) return std::nullopt;
  if (lowerText.starts_with("two thousand")) {
    const auto rest = trimWhitespace(stripLeadingRepeats(trimWhitespace(lowerText.substr(12)), "and "));
    return yearAfter(rest, 2000);
  }
  if (lowerText.starts_with("one thousand")) return yearAfter(trimWhitespace(lowerText.substr(12)), 1000);
  if (words.size() >= 2) {
    if (const auto century = valueOf(kYearCenturies, words[0])) {
      const std::string rest = joinFrom(words, 1, words.size());
      const std::string_view restView = rest;
      if (restView.starts_with("oh ") || restView.starts_with("o ")) {
        return yearAfter(restView.substr(restView.find(' ') + 1), *century);
      }
      const auto value = parseCardinal64(rest);
      if (value && *value < 100) return *century + *value;
    }
  }
  const auto whole = parseCardinal64(lowerText);
  if (whole && *whole >= 100 && *whole <= 9999) return whole;
  return std::nullopt;
}

std::optional<std::string> tagDate(std::string_view text) {
  const std::string_view typed = trimWhitespace(text);
  const std::string lower = lowercased(typed);
  const DateWords words = splitWords(lower);
  const DateWords typedWords = splitWords(typed);
  if (auto quarter = tagQuarter(lower)) return quarter;
  if (auto era = tagEra(lower)) return era;
  if (auto decade = tagDecade(lower)) return decade;
  if (auto day = tagDayOfMonth(lower, typedWords)) return day;
  if (auto monthFirst = tagMonthFirst(words, typedWords)) return monthFirst;
  return tagBareYear(lower, words);
}

}  // namespace tavrin::itn
