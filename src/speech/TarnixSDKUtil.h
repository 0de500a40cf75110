#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Service utilities of the speech library: URL encoding, the date texts of the service protocol
// and a process-wide clock skew. Dates are milliseconds since 1970 (UTC); every text is in GMT
// with English names, whatever the process locale. Any thread.
class TarnixSDKUtil {
 public:
  // Percent-encodes the UTF-8 bytes of every character outside the RFC 3986 unreserved set
  // (letters, digits, "-", ".", "_", "~") with upper-case hexadecimal digits.
  static std::string urlEncode(std::string_view text);
  static std::string stringWithURLEncoding(std::string_view text) { return urlEncode(text); }

  // Seconds the service's clock is ahead of ours; subtracted when formatting, added when parsing.
  static void setRuntimeClockSkew(double seconds);
  static double getRuntimeClockSkew();

  // "yyyy-MM-dd'T'HH:mm:ss'Z'": the timestamp of request signatures.
  static std::string stringWithISO8601Format(int64_t millis);
  // "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'".
  static std::string stringWithISO8061Format(int64_t millis);
  // "EEE, dd MMM yyyy HH:mm:ss z" (such as "Mon, 14 Dec 2026 06:00:00 GMT").
  static std::string stringWithRFC822Format(int64_t millis);
  // "yyyyMMdd".
  static std::string dateStamp(int64_t millis);
  // "yyyyMMdd'T'HHmmss'Z'".
  static std::string dateTime(int64_t millis);
  // The current time of the platform clock in the ISO 8061 form.
  static std::string ISO8061FormattedCurrentTimestamp();

  // Parses the forms above; no value for text of another form or an impossible date.
  static std::optional<int64_t> dateWithISO8061Format(std::string_view text);
  static std::optional<int64_t> dateWithRFC822Format(std::string_view text);
  // Tries "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'", then "yyyy-MM-dd'T'HH:mm:ss'Z'".
  static std::optional<int64_t> convertStringToDate(std::string_view text);

  // Milliseconds, or seconds, since 1970 less the clock skew, as a date.
  static int64_t millisSinceEpochToDate(int64_t millis);
  static int64_t secondsSinceEpochToDate(double seconds);
};
