#pragma once
// The date texts of the activity views, on ICU with an injected locale, time zone and clock:
// the day of a day header (the locale's words for today and yesterday, else the medium
// date), a row's clock time (the fixed pattern "h:mm a"), the detail sheet's date (the day as
// above with the short time) and the start of the summary's seven days (seven calendar
// days before now, so a daylight-saving change moves it with the calendar). Main thread only.

#include <memory>
#include <string>

#include "runtime/Clock.h"

namespace tavrin::ui::library {

class ActivityDateTexts {
 public:
  // `locale` as ICU names it ("en_US"); `timeZone` an Olson name ("America/New_York").
  ActivityDateTexts(const std::string& locale, const std::string& timeZone, const runtime::Clock& clock);
  // The process's default locale and time zone, on the system clock.
  static ActivityDateTexts& current();
  ~ActivityDateTexts();
  ActivityDateTexts(const ActivityDateTexts&) = delete;
  ActivityDateTexts& operator=(const ActivityDateTexts&) = delete;

  std::string dayText(runtime::WallTime time) const;
  std::string rowTimeText(runtime::WallTime time) const;
  std::string relativeDateTimeText(runtime::WallTime time) const;
  runtime::WallTime sevenDayCutoff() const;
  const runtime::Clock& clock() const { return clock_; }

 private:
  struct Formatters;
  // Calendar days from `time`'s day to today's (0 today, 1 yesterday, negative ahead).
  int daysBeforeToday(runtime::WallTime time) const;

  const runtime::Clock& clock_;
  std::unique_ptr<Formatters> formatters_;
};

}  // namespace tavrin::ui::library
