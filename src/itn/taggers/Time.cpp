#include "itn/taggers/Time.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include "itn/Text.h"
#include "itn/taggers/Cardinal.h"

namespace tavrin::itn {
namespace {

struct Clock {
  std::int64_t hour;
  std::int64_t minute;
};

constexpr std::array<std::string_view, 10> kZones{"g m t", "gmt",   "e s t", "est",   "p s t",
                                                  "pst",   "c s t", "cst",   "m s t", "mst"};

struct Meridiem {
  std::string_view ending;
  std::string_view small;
  std::string_view capital;  // empty: always the small form
};

constexpr std::array<Meridiem, 7> kMeridiems{{
    {" a m", "a.m.", "A.M."},
    {" am", "a.m.", "A.M."},
    {" p m", "p.m.", "P.M."},
    {" pm", "p.m.", "P.M."},
    {" in the morning", "a.m.", ""},
    {" in the afternoon", "p.m.", ""},
    {" in the evening", "p.m.", ""},
}};

constexpr std::array<std::string_view, 12> kHourWords{"one",   "two",   "three", "four", "five",   "six",
                                                      "seven", "eight", "nine",  "ten",  "eleven", "twelve"};

bool isOneOf(std::string_view word, std::initializer_list<std::string_view> choices) {
  for (const auto choice : choices) {
    if (word == choice) return true;
  }
  return false;
}

std::string removeSpaces(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c != ' ') result.push_back(c);
  }
  return result;
}

// Every letter of the typed meridiem is a capital (spaces do not count against it).
bool allLettersCapital(std::string_view typed) {
  const auto length = static_cast<std::int32_t>(typed.size());
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(typed.data()), offset, length, c);
    if (c >= 0 && u_isalpha(c) && !u_isUUppercase(c)) return false;
  }
  return true;
}

std::optional<Clock> hourWithMinute(std::string_view hourText, std::int64_t minute) {
  const auto hour = parseCardinal64(hourText);
  if (!hour) return std::nullopt;
  return Clock{*hour, minute};
}

Clock beforeHour(std::int64_t hour, std::int64_t minute) { return {hour == 1 ? 12 : hour - 1, minute}; }

std::optional<std::int64_t> readMinute(std::span<const std::string_view> words) {
  if (words.size() == 1) {
    const auto minute = parseCardinal64(words[0]);
    if (minute && *minute >= 0 && *minute <= 59) return minute;
    return std::nullopt;
  }
  if (words.size() != 2) return std::nullopt;
  if (isOneOf(words[0], {"o", "oh"})) {
    const auto minute = parseCardinal64(words[1]);
    if (minute && *minute >= 0 && *minute <= 9) return minute;
    return std::nullopt;
  }
  if (isOneOf(words[0], {"twenty", "thirty", "forty", "fifty"}) &&
      isOneOf(words[1], {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"})) {
    const auto minute = parseCardinal64(joinWords({words[0], words[1]}));
    if (minute && *minute <= 59) return minute;
  }
  return std::nullopt;
}

std::optional<Clock> readWords(std::string_view working, bool hasMarker) {
  const auto words = splitWords(working);
  if (words.empty()) return std::nullopt;
  if (words.size() == 1) {
    if (!hasMarker) return std::nullopt;
    const auto hour = parseCardinal64(words[0]);
    if (hour && *hour >= 1 && *hour <= 24) return Clock{*hour, 0};
    return std::nullopt;
  }
  const auto hourWord = std::find(kHourWords.begin(), kHourWords.end(), words[0]);
  if (hourWord == kHourWords.end()) return std::nullopt;
  const auto hour = static_cast<std::int64_t>(hourWord - kHourWords.begin()) + 1;
  const auto minute = readMinute(std::span(words).subspan(1));
  if (!minute) return std::nullopt;
  // "ten fifteen" is more often a number than a time unless a meridiem or zone says so.
  if (!hasMarker && hour >= 10 && *minute >= 10) return std::nullopt;
  return Clock{hour, *minute};
}

std::optional<Clock> readClock(std::string_view working, bool hasMarker) {
  if (working.starts_with("quarter past ")) {
    if (auto clock = hourWithMinute(stripLeadingRepeats(working, "quarter past "), 15)) return clock;
  }
  if (working.starts_with("half past ")) {
    if (auto clock = hourWithMinute(stripLeadingRepeats(working, "half past "), 30)) return clock;
  }
  if (working.ends_with(" o'clock") || working.ends_with(" oclock")) {
    const auto hourText = stripTrailingRepeats(stripTrailingRepeats(working, " o'clock"), " oclock");
    if (auto clock = hourWithMinute(hourText, 0)) return clock;
  }
  bool tryMinutesTo = true;
  if (working.starts_with("quarter to ")) {
    if (const auto hour = parseCardinal64(stripLeadingRepeats(working, "quarter to ")))
      return beforeHour(*hour, 45);
    tryMinutesTo = false;
  }
  if (tryMinutesTo && working.find(" to ") != std::string_view::npos) {
    const auto pieces = splitAll(working, " to ");
    if (pieces.size() == 2) {
      std::string_view minutesText = pieces[0];
      for (const auto unit : {" min", " mins", " minute", " minutes"})
        minutesText = stripTrailingRepeats(minutesText, unit);
      const auto minutes = parseCardinal64(minutesText);
      const auto hour = parseCardinal64(pieces[1]);
      if (minutes && hour) return beforeHour(*hour, 60 - *minutes);
    }
  }
  return readWords(working, hasMarker);
}

}  // namespace

bool canStartTime(std::string_view lowerWord) {
  const auto opens = [](std::string_view word) {
    return word == "quarter" || word == "half" || canStartCardinalWords(word);
  };
  if (opens(lowerWord)) return true;
  // A zone's ending is matched on the whole text, so its start may stick to the first word.
  for (const auto zone : kZones) {
    for (std::size_t length = 1; length <= zone.size() && length < lowerWord.size(); ++length) {
      if (lowerWord.ends_with(zone.substr(0, length)) &&
          opens(lowerWord.substr(0, lowerWord.size() - length)))
        return true;
    }
  }
  return false;
}

std::string formatClockTime(std::int64_t hour, std::int64_t minute, std::string_view meridiem,
                            std::string_view zone) {
  char clock[48];
  std::snprintf(clock, sizeof clock, "%02lld:%02lld", static_cast<long long>(hour),
                static_cast<long long>(minute));
  std::string result = clock;
  if (!meridiem.empty()) result.append(" ").append(meridiem);
  if (!zone.empty()) result.append(" ").append(zone);
  return result;
}

std::optional<std::string> tagTime(std::string_view text) {
  const std::string_view typed = trimWhitespace(text);
  const std::string lower = lowercased(typed);
  std::string_view working = lower;
  std::string_view typedRest = typed;
  std::string zone;
  for (const auto ending : kZones) {
    if (!working.ends_with(ending)) continue;
    const std::string_view typedZone = originalSuffix(typed, ending.size());
    zone = removeSpaces(typedZone);
    typedRest = trimWhitespace(typed.substr(0, typed.size() - typedZone.size()));
    working = trimWhitespace(working.substr(0, working.size() - ending.size()));
    break;
  }
  std::string_view meridiem;
  for (const auto& candidate : kMeridiems) {
    if (!working.ends_with(candidate.ending)) continue;
    const bool capital =
        !candidate.capital.empty() && allLettersCapital(originalSuffix(typedRest, candidate.ending.size()));
    meridiem = capital ? candidate.capital : candidate.small;
    working = trimWhitespace(working.substr(0, working.size() - candidate.ending.size()));
    break;
  }
  const auto clock = readClock(working, !meridiem.empty() || !zone.empty());
  if (!clock) return std::nullopt;
  return formatClockTime(clock->hour, clock->minute, meridiem, zone);
}

}  // namespace tavrin::itn
