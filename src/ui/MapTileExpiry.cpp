/*
 * Turns a tile reply's HTTP headers into the time its tile goes stale. expiresMillis() asks
 * freshSeconds() for the reply's own lifetime, taken from max-age if there is one and otherwise
 * from the gap between two parsed dates, then applies the bounds and adds the result to the
 * caller's clock. The parsing helpers report bad text as an empty optional and leave its meaning
 * to the caller.
 */
#include "ui/MapTileExpiry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace ui {
namespace {

// The whole text must be the number: "12x", an empty text and a value too large for 64 bits are
// all refused.
std::optional<int64_t> number(std::string_view text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// The "max-age" directive of a Cache-Control value, in seconds.
std::optional<int64_t> maxAge(std::string_view value) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view directive = trimmed(value.substr(0, comma));
    // value loses one directive per turn and is empty after the last. In "public, Max-Age=3600"
    // the first directive is too short to match; the second matches once lowercased and gives
    // 3600.
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    constexpr std::string_view kName = "max-age=";
    if (directive.size() <= kName.size()) continue;
    std::string name(directive.substr(0, kName.size()));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name != kName) continue;
    std::string_view seconds = directive.substr(kName.size());
    if (seconds.size() >= 2 && seconds.front() == '"' && seconds.back() == '"') {
      seconds = seconds.substr(1, seconds.size() - 2);
    }
    if (auto parsed = number(seconds); parsed && *parsed >= 0) return parsed;
  }
  return std::nullopt;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For 1970-01-01 the era is 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080, and 4 * 146097
  // + 135080 - 719468 is 0.
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::optional<int64_t> MapTileExpiry::parseHttpDate(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  text = trimmed(text);
  // The length test must come first, since the fixed positions after it could otherwise lie
  // outside the text.
  if (text.size() != 29 || text[3] != ',' || text[4] != ' ' || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(8, 3));
  auto day = number(text.substr(5, 2));
  auto year = number(text.substr(12, 4));
  auto hour = number(text.substr(17, 2));
  auto minute = number(text.substr(20, 2));
  auto second = number(text.substr(23, 2));
  // Second 60 is let through for leap seconds.
  if (month == kMonths.end() || !day || !year || !hour || !minute || !second || *day < 1 ||
      *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  int64_t days = daysFromCivil(*year, (month - kMonths.begin()) + 1, *day);
  // The sample date above is day 9075, which with 08:49:37 gives 784111777000.
  return ((days * 24 + *hour) * 60 + *minute) * 60000 + *second * 1000;
}

std::optional<double> MapTileExpiry::freshSeconds(const platform::HttpHeaders& headers) {
  if (auto control = headers.value("Cache-Control")) {
    if (auto age = maxAge(*control)) {
      int64_t already = 0;
      if (auto header = headers.value("Age")) already = number(trimmed(*header)).value_or(0);
      // A max-age of 3600 with an Age of 600 leaves 3000; a missing, unreadable or negative Age
      // counts as 0.
      return static_cast<double>(std::max<int64_t>(*age - std::max<int64_t>(already, 0), 0));
    }
  }
  auto expires = headers.value("Expires");
  auto date = headers.value("Date");
  if (!expires || !date) return std::nullopt;
  auto until = parseHttpDate(*expires);
  auto sent = parseHttpDate(*date);
  if (!until || !sent) return 0.0;  // an unreadable Expires means already expired
  // Both dates come from the reply, so an error in the local clock does not change the difference.
  return std::max(static_cast<double>(*until - *sent) / 1000, 0.0);
}

int64_t MapTileExpiry::expiresMillis(const platform::HttpHeaders& headers, int64_t nowMillis,
                                     double minimumSeconds) {
  // Headers that give no lifetime count as 0 here. With 3600 seconds from the headers and a
  // minimum of 604800, the result is 604800.
  double seconds = std::max(freshSeconds(headers).value_or(0), minimumSeconds);
  // Far-future expiries are cut at ten years.
  seconds = std::min(seconds, 10.0 * 365 * 86400);
  return nowMillis + static_cast<int64_t>(std::llround(seconds * 1000));
}

}  // namespace ui
