#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Locale.h"

namespace ui {

// A time zone as an offset from UTC: the system's local zone (offset looked up per instant,
// daylight saving included) or a fixed one. Value type; any thread.
class TimeZone {
 public:
  static TimeZone local() { return TimeZone(true, 0); }
  static TimeZone fixed(int offsetSeconds) { return TimeZone(false, offsetSeconds); }
  static TimeZone utc() { return fixed(0); }
  // Seconds east of UTC at the instant `wallMillis`.
  int offsetAt(int64_t wallMillis) const;

 private:
  TimeZone(bool local, int offset) : local_(local), offset_(offset) {}
  bool local_;
  int offset_;
};

// Writes dates and times for people: a date style and a time style, in the words and order of
// the locale's language (English, German, French and Spanish; other languages get English),
// optionally relative ("Today", "Yesterday", "Tomorrow" in place of the date). The locale, the
// time zone and the clock that says what "today" is can be given; they default to the current
// locale, the local zone and Clock::current(). Main loop only.
//
//   DateFormatter f;
//   f.setDateStyle(DateFormatter::Style::Medium);
//   f.setTimeStyle(DateFormatter::Style::Short);
//   f.setDoesRelativeDateFormatting(true);
//   f.stringFromDate(millis);   // "Today, 6:28 AM" or "Dec 12, 2026, 6:28 AM"
class DateFormatter {
 public:
  enum class Style { None, Short, Medium, Long };

  void setDateStyle(Style style) { dateStyle_ = style; }
  void setTimeStyle(Style style) { timeStyle_ = style; }
  void setDoesRelativeDateFormatting(bool value) { relative_ = value; }
  void setLocale(platform::Locale locale) { locale_ = std::move(locale); }
  void setTimeZone(TimeZone zone) { zone_ = zone; }
  void setClock(std::shared_ptr<platform::Clock> clock) { clock_ = std::move(clock); }

  // `wallMillis`: milliseconds since 1970-01-01 UTC.
  std::string stringFromDate(int64_t wallMillis) const;

 private:
  Style dateStyle_ = Style::None;
  Style timeStyle_ = Style::None;
  bool relative_ = false;
  platform::Locale locale_ = platform::Locale::current();
  TimeZone zone_ = TimeZone::local();
  std::shared_ptr<platform::Clock> clock_;
};

}  // namespace ui
