#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"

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

  // "vks-sdk-iOS/1.7.1 <system name, spaces as "-">/<system version> <locale identifier>".
  static std::string userAgentString();
  // Each UTF-16 unit of `text` in lower-case hexadecimal, a "0" before values below 16.
  static std::string hexEncode(std::string_view text);
  // Each byte as two lower-case hexadecimal digits.
  static std::string hexEncodeData(std::string_view bytes);
  // Each pair of characters as one byte; a trailing odd character is ignored; no value when a
  // pair is not hexadecimal.
  static std::optional<std::string> hexDecode(std::string_view text);
  // The media type of a file extension (any case); "application/octet-stream" when unknown.
  static std::string MIMETypeForExtension(std::string_view extension);
  // A decimal number ("1,234.5" with grouping is accepted); no value for other text.
  static std::optional<double> convertStringToNumber(std::string_view text);
  // `url` with the scheme `protocol` ("http" or "https"): unchanged when it already starts with
  // "<protocol>:", otherwise the other scheme's "https://" or "http://" within its first 8
  // characters replaced. An error for any other protocol.
  static platform::Result<std::string> URLWithURL(std::string_view url, std::string_view protocol);

  // Standard Base64 with "=" padding and no line breaks.
  static std::string base64EncodedString(std::string_view bytes);
  // Decodes Base64 leniently: characters outside the alphabet are skipped and "=" ends the text;
  // no value when the last group holds a single character. The empty text gives no bytes.
  static std::optional<std::string> dataWithBase64EncodedString(std::string_view text);

  // Milliseconds, or seconds, since 1970 less the clock skew, as a date.
  static int64_t millisSinceEpochToDate(int64_t millis);
  static int64_t secondsSinceEpochToDate(double seconds);
};
