#include "ui/library/ActivityDateTexts.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cassert>

namespace tavrin::ui::library {
namespace {

UDate icuDateOf(runtime::WallTime time) {
  return static_cast<UDate>(
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

runtime::WallTime wallTimeOfIcuDate(UDate date) {
  return runtime::WallTime(std::chrono::duration_cast<runtime::WallTime::duration>(
      std::chrono::milliseconds(static_cast<std::int64_t>(date))));
}

std::string utf8Of(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::unique_ptr<icu::DateFormat> zonedFormat(icu::DateFormat* format, const icu::TimeZone& zone) {
  assert(format);
  format->setTimeZone(zone);
  return std::unique_ptr<icu::DateFormat>(format);
}

}  // namespace

struct ActivityDateTexts::Formatters {
  icu::Locale locale;
  std::unique_ptr<icu::TimeZone> zone;
  std::unique_ptr<icu::DateFormat> mediumDate;
  std::unique_ptr<icu::DateFormat> shortTime;
  std::unique_ptr<icu::DateFormat> clockTime;
  std::unique_ptr<icu::RelativeDateTimeFormatter> relativeDays;
  // The locale's way of joining a date and a time ("{1}, {0}").
  icu::UnicodeString dateTimeGlue;
  std::unique_ptr<icu::Calendar> calendar;
};

ActivityDateTexts::ActivityDateTexts(const std::string& locale, const std::string& timeZone,
                                     const runtime::Clock& clock)
    : clock_(clock), formatters_(std::make_unique<Formatters>()) {
  auto& f = *formatters_;
  UErrorCode status = U_ZERO_ERROR;
  f.locale = icu::Locale(locale.c_str());
  f.zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
  f.mediumDate =
      zonedFormat(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, f.locale), *f.zone);
  f.shortTime = zonedFormat(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, f.locale), *f.zone);
  f.clockTime =
      zonedFormat(new icu::SimpleDateFormat(icu::UnicodeString("h:mm a"), f.locale, status), *f.zone);
  f.relativeDays = std::make_unique<icu::RelativeDateTimeFormatter>(
      f.locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(f.locale, status));
  f.dateTimeGlue =
      U_SUCCESS(status) && generator ? generator->getDateTimeFormat() : icu::UnicodeString("{1}, {0}");
  status = U_ZERO_ERROR;
  f.calendar.reset(icu::Calendar::createInstance(f.zone->clone(), f.locale, status));
}

ActivityDateTexts& ActivityDateTexts::current() {
  static ActivityDateTexts texts(
      icu::Locale::getDefault().getName(),
      [] {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
        icu::UnicodeString id;
        return utf8Of(zone->getID(id));
      }(),
      runtime::SystemClock::shared());
  return texts;
}

ActivityDateTexts::~ActivityDateTexts() = default;

int ActivityDateTexts::daysBeforeToday(runtime::WallTime time) const {
  auto& calendar = *formatters_->calendar;
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(icuDateOf(time), status);
  const int32_t before = calendar.get(UCAL_JULIAN_DAY, status);
  calendar.setTime(icuDateOf(clock_.now()), status);
  const int32_t today = calendar.get(UCAL_JULIAN_DAY, status);
  return U_SUCCESS(status) ? today - before : 2;
}

std::string ActivityDateTexts::dayText(runtime::WallTime time) const {
  auto& f = *formatters_;
  const int days = daysBeforeToday(time);
  if (days >= -1 && days <= 1) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString word;
    const auto direction = days == 0   ? UDAT_DIRECTION_THIS
                           : days == 1 ? UDAT_DIRECTION_LAST
                                       : UDAT_DIRECTION_NEXT;
    f.relativeDays->format(direction, UDAT_ABSOLUTE_DAY, word, status);
    if (U_SUCCESS(status) && !word.isEmpty()) return utf8Of(word);
  }
  icu::UnicodeString text;
  f.mediumDate->format(icuDateOf(time), text);
  return utf8Of(text);
}

std::string ActivityDateTexts::rowTimeText(runtime::WallTime time) const {
  icu::UnicodeString text;
  formatters_->clockTime->format(icuDateOf(time), text);
  return utf8Of(text);
}

std::string ActivityDateTexts::relativeDateTimeText(runtime::WallTime time) const {
  icu::UnicodeString timeText;
  formatters_->shortTime->format(icuDateOf(time), timeText);
  icu::UnicodeString joined = formatters_->dateTimeGlue;
  joined.findAndReplace(icu::UnicodeString("{1}"), icu::UnicodeString::fromUTF8(dayText(time)));
  joined.findAndReplace(icu::UnicodeString("{0}"), timeText);
  return utf8Of(joined);
}

runtime::WallTime ActivityDateTexts::sevenDayCutoff() const {
  auto& calendar = *formatters_->calendar;
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(icuDateOf(clock_.now()), status);
  calendar.add(UCAL_DATE, -7, status);
  const UDate cutoff = calendar.getTime(status);
  // A calendar that cannot give the date counts everything.
  return U_SUCCESS(status) ? wallTimeOfIcuDate(cutoff) : runtime::WallTime::min();
}

}  // namespace tavrin::ui::library
