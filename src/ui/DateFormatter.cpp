/*
 * Converts a UTC instant to a date and time in the chosen zone and writes them in the locale's
 * order and words. stringFromDate adds the zone's offset to the seconds, splits the sum with
 * civil(), tries a relative word for the day, falls back to the date style and then appends the
 * time. The zone's offset is looked up separately for the date shown and for the clock's present
 * moment.
 */
#include "ui/DateFormatter.h"

#include <time.h>

#include "platform/Log.h"

namespace ui {
namespace {

struct CivilTime {
  int64_t day;  // days since 1970-01-01
  int year, month, dayOfMonth, hour, minute;
};

// Rounds down instead of toward zero, so instants before 1970 land on the right day: floorDiv(-1,
// 86400) is -1, where plain division gives 0. The correction applies only when there is a
// remainder and the signs differ.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

CivilTime civil(int64_t localSeconds) {
  CivilTime t{};
  t.day = floorDiv(localSeconds, 86400);
  // Stays within 0 to 86399 because the day was rounded down: -1 gives day -1 and second 86399,
  // which is 23:59.
  int64_t secondOfDay = localSeconds - t.day * 86400;
  t.hour = static_cast<int>(secondOfDay / 3600);
  t.minute = static_cast<int>(secondOfDay / 60 % 60);
  // Days to a proleptic Gregorian date.
  int64_t z = t.day + 719468;
  // An era is 400 years, or 146097 days, and the shift above makes day 0 the first of March of
  // year 0. For 1970-01-01, z is 719468, era 4 and doe 135080.
  int64_t era = floorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365, giving a year from 0 to 399: (135080 - 92 + 3
  // - 0) / 365 is 369.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years run from March here, which puts the leap day last and lets five months of 153 days
  // describe the month lengths. In the example doy is 306 and mp 10, giving day 1 of month 1.
  // January and February belong to the next calendar year, hence the added one below: 369 + 1600 +
  // 1 is 1970.
  int64_t mp = (5 * doy + 2) / 153;
  t.dayOfMonth = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  return t;
}

// The words are UTF-8, and the month arrays start at 0, so they are read with month - 1.
struct Language {
  const char* months[12];
  const char* shortMonths[12];
  const char* today;
  const char* yesterday;
  const char* tomorrow;
};

const Language kEnglish = {
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    "Today",
    "Yesterday",
    "Tomorrow"};
const Language kGerman = {{"Januar", "Februar", "M\xC3\xA4rz", "April", "Mai", "Juni", "Juli",
                           "August", "September", "Oktober", "November", "Dezember"},
                          {"Jan.", "Feb.", "M\xC3\xA4rz", "Apr.", "Mai", "Juni", "Juli", "Aug.",
                           "Sept.", "Okt.", "Nov.", "Dez."},
                          "Heute",
                          "Gestern",
                          "Morgen"};
// Some literals are split after an escape because a following letter such as c would be read as
// another hex digit of it.
const Language kFrench = {{"janvier", "f\xC3\xA9vrier", "mars", "avril", "mai", "juin", "juillet",
                           "ao\xC3\xBBt", "septembre", "octobre", "novembre",
                           "d\xC3\xA9"
                           "cembre"},
                          {"janv.", "f\xC3\xA9vr.", "mars", "avr.", "mai", "juin", "juil.",
                           "ao\xC3\xBBt", "sept.", "oct.", "nov.",
                           "d\xC3\xA9"
                           "c."},
                          "aujourd\xE2\x80\x99hui",
                          "hier",
                          "demain"};
const Language kSpanish = {
    {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre",
     "octubre", "noviembre", "diciembre"},
    {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sept", "oct", "nov", "dic"},
    "hoy",
    "ayer",
    "ma\xC3\xB1"
    "ana"};

}  // namespace

int TimeZone::offsetAt(int64_t wallMillis) const {
  if (!local_) return offset_;
  time_t seconds = static_cast<time_t>(floorDiv(wallMillis, 1000));
  struct tm parts {};
  // An instant that the C library cannot convert is treated as UTC.
  if (localtime_r(&seconds, &parts) == nullptr) return 0;
  return static_cast<int>(parts.tm_gmtoff);
}

std::string DateFormatter::stringFromDate(int64_t wallMillis) const {
  std::string lang = locale_.languageCode();
  std::string country = locale_.countryCode();
  const Language& words = lang == "de"   ? kGerman
                          : lang == "fr" ? kFrench
                          : lang == "es" ? kSpanish
                                         : kEnglish;
  // English without a country counts as American. English with another country keeps the English
  // words but gets day-first dates and the 24-hour clock.
  bool american = lang == "en" && (country.empty() || country == "US");
  bool twelveHour = american;

  CivilTime t = civil(floorDiv(wallMillis, 1000) + zone_.offsetAt(wallMillis));
  std::string date;
  if (dateStyle_ != Style::None && relative_) {
    auto clock = clock_ ? clock_ : platform::Clock::current();
    int64_t now = clock->wallMillis();
    // The offset is taken for now, not for the date shown, as a clock change may lie between them.
    // Day numbers are compared, not elapsed hours, so 23:59 becomes "Yesterday" at midnight.
    int64_t today = civil(floorDiv(now, 1000) + zone_.offsetAt(now)).day;
    if (t.day == today) date = words.today;
    if (t.day == today - 1) date = words.yesterday;
    if (t.day == today + 1) date = words.tomorrow;
  }
  // Still empty when the style is None, when relative dates are off, or when the day is more than
  // one away from today.
  if (date.empty()) {
    int y = t.year, m = t.month, d = t.dayOfMonth;
    using platform::stringf;
    switch (dateStyle_) {
      case Style::None:
        break;
      case Style::Short:
        if (american) {
          date = stringf("%d/%d/%02d", m, d, y % 100);
        } else if (lang == "de") {
          date = stringf("%02d.%02d.%02d", d, m, y % 100);
        } else {
          date = stringf("%02d/%02d/%d", d, m, y);
        }
        break;
      case Style::Medium:
        if (american) {
          date = stringf("%s %d, %d", words.shortMonths[m - 1], d, y);
        } else if (lang == "de") {
          date = stringf("%02d.%02d.%d", d, m, y);
        } else {
          date = stringf("%d %s %d", d, words.shortMonths[m - 1], y);
        }
        break;
      case Style::Long:
        if (american) {
          date = stringf("%s %d, %d", words.months[m - 1], d, y);
        } else if (lang == "de") {
          date = stringf("%d. %s %d", d, words.months[m - 1], y);
        } else if (lang == "es") {
          date = stringf("%d de %s de %d", d, words.months[m - 1], y);
        } else {
          date = stringf("%d %s %d", d, words.months[m - 1], y);
        }
        break;
    }
  }
  std::string time;
  // Short, Medium and Long all print just hours and minutes.
  if (timeStyle_ != Style::None) {
    if (twelveHour) {
      // Hours 0 and 12 both print as 12: 00:05 becomes 12:05 AM, and 12:05 becomes 12:05 PM.
      int h = t.hour % 12 == 0 ? 12 : t.hour % 12;
      time = platform::stringf("%d:%02d %s", h, t.minute, t.hour < 12 ? "AM" : "PM");
    } else {
      time = platform::stringf("%02d:%02d", t.hour, t.minute);
    }
  }
  // The comma is added only between two parts; with both styles None the result is empty.
  if (date.empty()) return time;
  if (time.empty()) return date;
  return date + ", " + time;
}

}  // namespace ui
