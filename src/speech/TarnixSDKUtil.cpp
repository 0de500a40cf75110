#include "speech/TarnixSDKUtil.h"

#include <atomic>
#include <cmath>
#include <ctime>

#include "platform/Clock.h"
#include "platform/PercentEncoding.h"

namespace {

std::atomic<double> gClockSkewSeconds{0};

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Parts {
  std::tm tm{};
  int millis = 0;
};

// The date less the clock skew, broken down in UTC.
Parts breakDown(int64_t millis) {
  auto skewMillis = static_cast<int64_t>(std::llround(gClockSkewSeconds.load() * 1000));
  int64_t shifted = millis - skewMillis;
  int64_t seconds = shifted >= 0 ? shifted / 1000 : -((-shifted + 999) / 1000);
  Parts parts;
  parts.millis = static_cast<int>(shifted - seconds * 1000);
  auto time = static_cast<time_t>(seconds);
  gmtime_r(&time, &parts.tm);
  return parts;
}

std::string digits(int value, int width) {
  std::string text = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return value < 0 ? "-" + text : text;
}

// Reads exactly `width` decimal digits at `pos`.
std::optional<int> readDigits(std::string_view text, size_t& pos, size_t width) {
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += width;
  return value;
}

bool readLiteral(std::string_view text, size_t& pos, std::string_view literal) {
  if (text.substr(pos, literal.size()) != literal) return false;
  pos += literal.size();
  return true;
}

// Milliseconds since 1970 of a UTC date plus the clock skew; no value for an impossible date.
std::optional<int64_t> assemble(int year, int month, int day, int hour, int minute, int second,
                                int millis) {
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  time_t seconds = timegm(&tm);
  if (tm.tm_mday != day) return std::nullopt;  // such as 31 April
  auto skewMillis = static_cast<int64_t>(std::llround(gClockSkewSeconds.load() * 1000));
  return static_cast<int64_t>(seconds) * 1000 + millis + skewMillis;
}

std::optional<int64_t> parseIso(std::string_view text, bool withMillis) {
  size_t pos = 0;
  auto year = readDigits(text, pos, 4);
  if (!year || !readLiteral(text, pos, "-")) return std::nullopt;
  auto month = readDigits(text, pos, 2);
  if (!month || !readLiteral(text, pos, "-")) return std::nullopt;
  auto day = readDigits(text, pos, 2);
  if (!day || !readLiteral(text, pos, "T")) return std::nullopt;
  auto hour = readDigits(text, pos, 2);
  if (!hour || !readLiteral(text, pos, ":")) return std::nullopt;
  auto minute = readDigits(text, pos, 2);
  if (!minute || !readLiteral(text, pos, ":")) return std::nullopt;
  auto second = readDigits(text, pos, 2);
  if (!second) return std::nullopt;
  std::optional<int> millis = 0;
  if (withMillis) {
    if (!readLiteral(text, pos, ".")) return std::nullopt;
    millis = readDigits(text, pos, 3);
    if (!millis) return std::nullopt;
  }
  if (!readLiteral(text, pos, "Z") || pos != text.size()) return std::nullopt;
  return assemble(*year, *month, *day, *hour, *minute, *second, *millis);
}

}  // namespace

std::string TarnixSDKUtil::urlEncode(std::string_view text) {
  return platform::PercentEncoding::escape(text);
}

void TarnixSDKUtil::setRuntimeClockSkew(double seconds) {
  gClockSkewSeconds = std::isfinite(seconds) ? seconds : 0.0;
}

double TarnixSDKUtil::getRuntimeClockSkew() { return gClockSkewSeconds; }

std::string TarnixSDKUtil::stringWithISO8601Format(int64_t millis) {
  Parts p = breakDown(millis);
  return digits(p.tm.tm_year + 1900, 4) + "-" + digits(p.tm.tm_mon + 1, 2) + "-" +
         digits(p.tm.tm_mday, 2) + "T" + digits(p.tm.tm_hour, 2) + ":" + digits(p.tm.tm_min, 2) +
         ":" + digits(p.tm.tm_sec, 2) + "Z";
}

std::string TarnixSDKUtil::stringWithISO8061Format(int64_t millis) {
  Parts p = breakDown(millis);
  return digits(p.tm.tm_year + 1900, 4) + "-" + digits(p.tm.tm_mon + 1, 2) + "-" +
         digits(p.tm.tm_mday, 2) + "T" + digits(p.tm.tm_hour, 2) + ":" + digits(p.tm.tm_min, 2) +
         ":" + digits(p.tm.tm_sec, 2) + "." + digits(p.millis, 3) + "Z";
}

std::string TarnixSDKUtil::stringWithRFC822Format(int64_t millis) {
  Parts p = breakDown(millis);
  return std::string(kDays[p.tm.tm_wday]) + ", " + digits(p.tm.tm_mday, 2) + " " +
         kMonths[p.tm.tm_mon] + " " + digits(p.tm.tm_year + 1900, 4) + " " +
         digits(p.tm.tm_hour, 2) + ":" + digits(p.tm.tm_min, 2) + ":" + digits(p.tm.tm_sec, 2) +
         " GMT";
}

std::string TarnixSDKUtil::dateStamp(int64_t millis) {
  Parts p = breakDown(millis);
  return digits(p.tm.tm_year + 1900, 4) + digits(p.tm.tm_mon + 1, 2) + digits(p.tm.tm_mday, 2);
}

std::string TarnixSDKUtil::dateTime(int64_t millis) {
  Parts p = breakDown(millis);
  return dateStamp(millis) + "T" + digits(p.tm.tm_hour, 2) + digits(p.tm.tm_min, 2) +
         digits(p.tm.tm_sec, 2) + "Z";
}

std::string TarnixSDKUtil::ISO8061FormattedCurrentTimestamp() {
  return stringWithISO8061Format(platform::nowMillis());
}

std::optional<int64_t> TarnixSDKUtil::dateWithISO8061Format(std::string_view text) {
  return parseIso(text, true);
}

std::optional<int64_t> TarnixSDKUtil::dateWithRFC822Format(std::string_view text) {
  size_t pos = 0;
  bool dayFound = false;
  for (const char* day : kDays) {
    if (readLiteral(text, pos, day)) {
      dayFound = true;
      break;
    }
  }
  if (!dayFound || !readLiteral(text, pos, ", ")) return std::nullopt;
  auto day = readDigits(text, pos, 2);
  if (!day || !readLiteral(text, pos, " ")) return std::nullopt;
  int month = 0;
  for (int i = 0; i < 12 && month == 0; ++i) {
    if (readLiteral(text, pos, kMonths[i])) month = i + 1;
  }
  if (month == 0 || !readLiteral(text, pos, " ")) return std::nullopt;
  auto year = readDigits(text, pos, 4);
  if (!year || !readLiteral(text, pos, " ")) return std::nullopt;
  auto hour = readDigits(text, pos, 2);
  if (!hour || !readLiteral(text, pos, ":")) return std::nullopt;
  auto minute = readDigits(text, pos, 2);
  if (!minute || !readLiteral(text, pos, ":")) return std::nullopt;
  auto second = readDigits(text, pos, 2);
  if (!second || !readLiteral(text, pos, " GMT") || pos != text.size()) return std::nullopt;
  return assemble(*year, month, *day, *hour, *minute, *second, 0);
}

std::optional<int64_t> TarnixSDKUtil::convertStringToDate(std::string_view text) {
  if (auto date = parseIso(text, true)) return date;
  return parseIso(text, false);
}

int64_t TarnixSDKUtil::millisSinceEpochToDate(int64_t millis) {
  return millis - static_cast<int64_t>(std::llround(gClockSkewSeconds.load() * 1000));
}

int64_t TarnixSDKUtil::secondsSinceEpochToDate(double seconds) {
  return static_cast<int64_t>(std::llround((seconds - gClockSkewSeconds.load()) * 1000));
}
