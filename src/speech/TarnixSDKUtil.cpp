/*
 * Converts between native values and the texts of a web service protocol: dates, hexadecimal,
 * Base64, media types, URLs and a user agent. The date functions share one process-wide clock
 * skew. Formatters take it off in breakDown and parsers put it back in assemble, so a text
 * formatted and parsed under the same skew gives the same instant, to the precision of its form.
 * Parsers read left to right with a cursor that moves only past text that matched. No set-up call
 * is needed, since the skew starts at zero.
 */
#include "speech/TarnixSDKUtil.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <ctime>
#include <map>

#include "platform/Base64.h"
#include "platform/Clock.h"
#include "platform/Hex.h"
#include "platform/Locale.h"
#include "platform/NumberText.h"
#include "platform/PercentEncoding.h"
#include "speech/KFPlatformFacts.h"

namespace {

// Seconds, which may be fractional or negative. It is atomic because one thread may set it while
// others format or parse dates.
std::atomic<double> gClockSkewSeconds{0};

// The order must match std::tm: tm_wday counts from Sunday as 0 and tm_mon from January as 0.
// Formatting indexes these tables directly and dateWithRFC822Format searches them, so the texts
// stay English without consulting the process locale.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// std::tm has no field finer than a second, so the remaining milliseconds travel beside it.
struct Parts {
  std::tm tm{};
  int millis = 0;
};

// The date less the clock skew, broken down in UTC.
Parts breakDown(int64_t millis) {
  // Rounded to whole milliseconds before use, exactly as in assemble, so that the two cancel out:
  // a skew of 1.5 takes off 1500 here and adds 1500 there.
  auto skewMillis = static_cast<int64_t>(std::llround(gClockSkewSeconds.load() * 1000));
  int64_t shifted = millis - skewMillis;
  // Division that rounds down for dates before 1970 too, where plain integer division would round
  // towards zero. For -1 ms it gives -((1 + 999) / 1000) = -1 second, and the next step then
  // leaves 999 ms, that is 23:59:59.999 of the day before.
  int64_t seconds = shifted >= 0 ? shifted / 1000 : -((-shifted + 999) / 1000);
  Parts parts;
  // Lies in 0 to 999 because the seconds were rounded down, so three digits always hold it.
  parts.millis = static_cast<int>(shifted - seconds * 1000);
  auto time = static_cast<time_t>(seconds);
  // The reentrant form fills our own struct; gmtime would return a buffer shared between threads.
  gmtime_r(&time, &parts.tm);
  return parts;
}

// Pads with zeros to at least `width` digits and never cuts: 7 at width 2 gives "07", while 12345
// at width 4 stays whole. A minus sign is put in front and does not count towards the width.
std::string digits(int value, int width) {
  std::string text = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return value < 0 ? "-" + text : text;
}

// Reads exactly `width` decimal digits at `pos`.
std::optional<int> readDigits(std::string_view text, size_t& pos, size_t width) {
  // Checked before any character is read, so a short text fails here. On failure `pos` keeps its
  // value; it advances only once the whole field has matched.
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

// Advances `pos` only on a match, so a caller may try several literals in turn at the same place.
// substr throws when `pos` is past the end, which cannot happen here because both readers move
// only over characters they have matched. At the very end it yields an empty piece, which matches
// no non-empty literal.
bool readLiteral(std::string_view text, size_t& pos, std::string_view literal) {
  if (text.substr(pos, literal.size()) != literal) return false;
  pos += literal.size();
  return true;
}

// Milliseconds since 1970 of a UTC date plus the clock skew; no value for an impossible date.
std::optional<int64_t> assemble(int year, int month, int day, int hour, int minute, int second,
                                int millis) {
  // Only upper bounds are needed for the time fields, as readDigits yields no negative numbers. A
  // second of 60 passes, and timegm carries it into the next minute: 12:00:60 becomes 12:01:00.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and 11.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC, unlike mktime, which would apply the local time zone. It also
  // normalises the struct in place, and the next check relies on that: 31 April comes back as 1
  // May, so the day no longer equals 31.
  time_t seconds = timegm(&tm);
  if (tm.tm_mday != day) return std::nullopt;  // such as 31 April
  auto skewMillis = static_cast<int64_t>(std::llround(gClockSkewSeconds.load() * 1000));
  return static_cast<int64_t>(seconds) * 1000 + millis + skewMillis;
}

// Every field has a fixed width and every separator must match, so "2026-1-5T..." fails at the
// month. `withMillis` makes the fraction compulsory rather than optional: each call accepts one of
// the two forms and rejects the other.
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
    // Exactly three digits, so the number is already in milliseconds: ".050" gives 50, and ".5" is
    // refused.
    millis = readDigits(text, pos, 3);
    if (!millis) return std::nullopt;
  }
  // The cursor must end exactly at the end of the text, which rejects anything after the "Z".
  if (!readLiteral(text, pos, "Z") || pos != text.size()) return std::nullopt;
  return assemble(*year, *month, *day, *hour, *minute, *second, *millis);
}

}  // namespace

std::string TarnixSDKUtil::urlEncode(std::string_view text) {
  return platform::PercentEncoding::escape(text);
}

void TarnixSDKUtil::setRuntimeClockSkew(double seconds) {
  // NaN and infinities become zero, because the later llround calls have no defined result for
  // them.
  gClockSkewSeconds = std::isfinite(seconds) ? seconds : 0.0;
}

double TarnixSDKUtil::getRuntimeClockSkew() { return gClockSkewSeconds; }

// Milliseconds are cut off, not rounded: 06:00:00.999 is written as 06:00:00.
std::string TarnixSDKUtil::stringWithISO8601Format(int64_t millis) {
  Parts p = breakDown(millis);
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets here and in the other
  // formatters.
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
  // gmtime_r works out the weekday itself, so it always belongs to the date after the skew is
  // removed, even when the skew moves the date across midnight.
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
  // dateStamp gets the original `millis`, not a shifted value, because it takes the skew off
  // itself; passing a date already corrected would subtract it twice.
  return dateStamp(millis) + "T" + digits(p.tm.tm_hour, 2) + digits(p.tm.tm_min, 2) +
         digits(p.tm.tm_sec, 2) + "Z";
}

std::string TarnixSDKUtil::ISO8061FormattedCurrentTimestamp() {
  return stringWithISO8061Format(platform::nowMillis());
}

std::optional<int64_t> TarnixSDKUtil::dateWithISO8061Format(std::string_view text) {
  return parseIso(text, true);
}

// Reads "Mon, 14 Dec 2026 06:00:00 GMT" from left to right. The weekday must be one of the seven
// names but is not compared with the date, and names are matched with their exact case.
std::optional<int64_t> TarnixSDKUtil::dateWithRFC822Format(std::string_view text) {
  size_t pos = 0;
  bool dayFound = false;
  // No name is the beginning of another, so the first match is the only possible one and the order
  // of the search does not matter.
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
  // `month` doubles as the found flag: it stays 0 until a name matches, and the match ends the
  // loop before another name is tried at the moved cursor.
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
  // Each attempt starts again from the beginning of the text. Since the fraction is either
  // required or refused, no text fits both forms and the order cannot change the result.
  if (auto date = parseIso(text, true)) return date;
  return parseIso(text, false);
}

// The result already has the skew removed. Handing it to one of the formatters above would remove
// it a second time.
int64_t TarnixSDKUtil::millisSinceEpochToDate(int64_t millis) {
  return millis - static_cast<int64_t>(std::llround(gClockSkewSeconds.load() * 1000));
}

// Takes seconds but returns milliseconds, and subtracts before rounding so that fractions survive:
// 10 seconds with a skew of 2.5 gives 7500.
int64_t TarnixSDKUtil::secondsSinceEpochToDate(double seconds) {
  return static_cast<int64_t>(std::llround((seconds - gClockSkewSeconds.load()) * 1000));
}

std::string TarnixSDKUtil::userAgentString() {
  // These stand in when there is no current device, so the text keeps its shape.
  std::string system = "unknown";
  std::string version = "unknown";
  if (auto device = KFPlatformFacts::current()->currentDevice()) {
    system = device->systemName;
    version = device->systemVersion;
  }
  // A space separates the parts of the user agent, so one inside the system name would split it:
  // "iPhone OS" becomes "iPhone-OS".
  std::replace(system.begin(), system.end(), ' ', '-');
  return "vks-sdk-iOS/1.7.1 " + system + "/" + version + " " +
         platform::Locale::current().identifier();
}

// The width varies by unit: "A" gives "41", but U+20AC gives "20ac". Output for text beyond U+00FF
// therefore cannot in general be turned back by hexDecode, which reads bytes; hexEncodeData is its
// counterpart.
std::string TarnixSDKUtil::hexEncode(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string result;
  auto appendUnit = [&](uint32_t unit) {
    std::string digits;
    // Takes the lowest four bits first and inserts in front, so the digits end up in reading
    // order. The body runs at least once, which lets a zero unit produce "0", padded to "00"
    // below.
    do {
      digits.insert(digits.begin(), kHex[unit & 0xF]);
      unit >>= 4;
    } while (unit != 0);
    if (digits.size() == 1) digits.insert(digits.begin(), '0');
    result += digits;
  };
  // Decode UTF-8 into code points, then write each UTF-16 unit; an invalid byte stands for itself.
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    uint32_t code = byte;
    size_t length = 1;
    // The lead byte tells the length of the sequence and the mask keeps its payload bits. The
    // tests must run from the highest range down, since each one also covers those above it.
    if (byte >= 0xF0) {
      length = 4;
      code = byte & 0x07;
    } else if (byte >= 0xE0) {
      length = 3;
      code = byte & 0x0F;
    } else if (byte >= 0xC0) {
      length = 2;
      code = byte & 0x1F;
    }
    // Tested before the loop so that a sequence cut off by the end of the text is never read past
    // it.
    bool valid = i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      // Each continuation byte adds six bits. For E2 82 AC the code grows from 0x2 to 0x82 and
      // then to 0x20AC.
      code = (code << 6) | (next & 0x3F);
    }
    // Falls back to the single lead byte and steps by one, so the bytes after it are examined
    // afresh: C3 41 gives "c3" and then "41".
    if (!valid) {
      code = byte;
      length = 1;
    }
    if (code >= 0x10000) {
      // Splits a code point beyond 16 bits into a surrogate pair. U+1F600 leaves 0xF600, whose
      // upper ten bits 0x3D give d83d and whose lower ten bits 0x200 give de00.
      code -= 0x10000;
      appendUnit(0xD800 + (code >> 10));
      appendUnit(0xDC00 + (code & 0x3FF));
    } else {
      appendUnit(code);
    }
    i += length;
  }
  return result;
}

std::string TarnixSDKUtil::hexEncodeData(std::string_view bytes) {
  std::string text = platform::Hex::encode(bytes);
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return text;
}

std::optional<std::string> TarnixSDKUtil::hexDecode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // A marker outside 0 to 15, so a bad digit cannot be mistaken for a value.
    return -1;
  };
  std::string bytes;
  // The bound i + 1 leaves a last unpaired character unread: "4a6" gives the single byte 0x4A.
  // Empty text gives an empty string, not a missing value.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int high = value(text[i]);
    int low = value(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

std::string TarnixSDKUtil::MIMETypeForExtension(std::string_view extension) {
  // Built on the first call and shared from then on. Keys must be lower case and without a dot,
  // because the lookup lowers the extension and compares it whole; ".png" therefore gets the
  // default type.
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {"ai", "application/postscript"},
      {"aif", "audio/x-aiff"},
      {"aifc", "audio/x-aiff"},
      {"aiff", "audio/x-aiff"},
      {"asc", "text/plain"},
      {"au", "audio/basic"},
      {"avi", "video/x-msvideo"},
      {"bcpio", "application/x-bcpio"},
      {"bin", "application/octet-stream"},
      {"c", "text/plain"},
      {"cc", "text/plain"},
      {"ccad", "application/clariscad"},
      {"cdf", "application/x-netcdf"},
      {"class", "application/octet-stream"},
      {"cpio", "application/x-cpio"},
      {"cpp", "text/plain"},
      {"cpt", "application/mac-compactpro"},
      {"cs", "text/plain"},
      {"csh", "application/x-csh"},
      {"css", "text/css"},
      {"dcr", "application/x-director"},
      {"dir", "application/x-director"},
      {"dms", "application/octet-stream"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"dot", "application/msword"},
      {"drw", "application/drafting"},
      {"dvi", "application/x-dvi"},
      {"dwg", "application/acad"},
      {"dxf", "application/dxf"},
      {"dxr", "application/x-director"},
      {"eps", "application/postscript"},
      {"etx", "text/x-setext"},
      {"exe", "application/octet-stream"},
      {"ez", "application/andrew-inset"},
      {"f", "text/plain"},
      {"f90", "text/plain"},
      {"fli", "video/x-fli"},
      {"gif", "image/gif"},
      {"gtar", "application/x-gtar"},
      {"gz", "application/x-gzip"},
      {"h", "text/plain"},
      {"hdf", "application/x-hdf"},
      {"hh", "text/plain"},
      {"hqx", "application/mac-binhex40"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"ice", "x-conference/x-cooltalk"},
      {"ief", "image/ief"},
      {"iges", "model/iges"},
      {"igs", "model/iges"},
      {"ips", "application/x-ipscript"},
      {"ipx", "application/x-ipix"},
      {"jpe", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"jpg", "image/jpeg"},
      {"js", "application/x-javascript"},
      {"kar", "audio/midi"},
      {"latex", "application/x-latex"},
      {"lha", "application/octet-stream"},
      {"lsp", "application/x-lisp"},
      {"lzh", "application/octet-stream"},
      {"m", "text/plain"},
      {"man", "application/x-troff-man"},
      {"me", "application/x-troff-me"},
      {"mesh", "model/mesh"},
      {"mid", "audio/midi"},
      {"midi", "audio/midi"},
      {"mime", "www/mime"},
      {"mov", "video/quicktime"},
      {"movie", "video/x-sgi-movie"},
      {"mp2", "audio/mpeg"},
      {"mp3", "audio/mpeg"},
      {"mpe", "video/mpeg"},
      {"mpeg", "video/mpeg"},
      {"mpg", "video/mpeg"},
      {"mpga", "audio/mpeg"},
      {"ms", "application/x-troff-ms"},
      {"msi", "application/x-ole-storage"},
      {"msh", "model/mesh"},
      {"nc", "application/x-netcdf"},
      {"oda", "application/oda"},
      {"pbm", "image/x-portable-bitmap"},
      {"pdb", "chemical/x-pdb"},
      {"pdf", "application/pdf"},
      {"pgm", "image/x-portable-graymap"},
      {"pgn", "application/x-chess-pgn"},
      {"png", "image/png"},
      {"pnm", "image/x-portable-anymap"},
      {"pot", "application/mspowerpoint"},
      {"ppm", "image/x-portable-pixmap"},
      {"pps", "application/mspowerpoint"},
      {"ppt", "application/mspowerpoint"},
      {"ppz", "application/mspowerpoint"},
      {"pre", "application/x-freelance"},
      {"prt", "application/pro_eng"},
      {"ps", "application/postscript"},
      {"qt", "video/quicktime"},
      {"ra", "audio/x-realaudio"},
      {"ram", "audio/x-pn-realaudio"},
      {"ras", "image/cmu-raster"},
      {"rgb", "image/x-rgb"},
      {"rm", "audio/x-pn-realaudio"},
      {"roff", "application/x-troff"},
      {"rpm", "audio/x-pn-realaudio-plugin"},
      {"rtf", "text/rtf"},
      {"rtx", "text/richtext"},
      {"scm", "application/x-lotusscreencam"},
      {"set", "application/set"},
      {"sgm", "text/sgml"},
      {"sgml", "text/sgml"},
      {"sh", "application/x-sh"},
      {"shar", "application/x-shar"},
      {"silo", "model/mesh"},
      {"sit", "application/x-stuffit"},
      {"skd", "application/x-koan"},
      {"skm", "application/x-koan"},
      {"skp", "application/x-koan"},
      {"skt", "application/x-koan"},
      {"smi", "application/smil"},
      {"smil", "application/smil"},
      {"snd", "audio/basic"},
      {"sol", "application/solids"},
      {"spl", "application/x-futuresplash"},
      {"src", "application/x-wais-source"},
      {"step", "application/STEP"},
      {"stl", "application/SLA"},
      {"stp", "application/STEP"},
      {"sv4cpio", "application/x-sv4cpio"},
      {"sv4crc", "application/x-sv4crc"},
      {"swf", "application/x-shockwave-flash"},
      {"t", "application/x-troff"},
      {"tar", "application/x-tar"},
      {"tcl", "application/x-tcl"},
      {"tex", "application/x-tex"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"tr", "application/x-troff"},
      {"tsi", "audio/TSP-audio"},
      {"tsp", "application/dsptype"},
      {"tsv", "text/tab-separated-values"},
      {"txt", "text/plain"},
      {"unv", "application/i-deas"},
      {"ustar", "application/x-ustar"},
      {"vcd", "application/x-cdlink"},
      {"vda", "application/vda"},
      {"vrml", "model/vrml"},
      {"wav", "audio/x-wav"},
      {"wrl", "model/vrml"},
      {"xbm", "image/x-xbitmap"},
      {"xlc", "application/vnd.ms-excel"},
      {"xll", "application/vnd.ms-excel"},
      {"xlm", "application/vnd.ms-excel"},
      {"xls", "application/vnd.ms-excel"},
      {"xlw", "application/vnd.ms-excel"},
      {"xml", "text/xml"},
      {"xpm", "image/x-xpixmap"},
      {"xwd", "image/x-xwindowdump"},
      {"xyz", "chemical/x-pdb"},
      {"zip", "application/zip"},
      {"m4v", "video/x-m4v"},
      {"webm", "video/webm"},
      {"ogv", "video/ogv"},
      {"m4a", "audio/mp4"},
      {"mp4", "video/mp4"},
  };
  std::string key(extension);
  std::transform(key.begin(), key.end(), key.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  auto it = kTypes.find(key);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

std::optional<double> TarnixSDKUtil::convertStringToNumber(std::string_view text) {
  std::string plain;
  for (char c : text) {
    // Commas are dropped wherever they stand, without checking groups of three: "1,234.5" is
    // parsed as 1234.5 and "1,2" as 12. A comma is thus never a decimal separator.
    if (c != ',') plain.push_back(c);
  }
  return platform::NumberText::parseDouble(plain);
}

platform::Result<std::string> TarnixSDKUtil::URLWithURL(std::string_view url,
                                                        std::string_view protocol) {
  // The comparison is exact, so "HTTPS" is refused too.
  if (protocol != "http" && protocol != "https") {
    return platform::Error("TarnixClientException", 0, "protocol must be 'http' or 'https'.");
  }
  std::string text(url);
  if (text.rfind(std::string(protocol) + ":", 0) == 0) return text;
  const std::string other = protocol == "http" ? "https://" : "http://";
  size_t at = text.find(other);
  if (at != std::string::npos && at + other.size() <= 8) {
    text.replace(at, other.size(), std::string(protocol) + "://");
  }
  return text;
}

std::string TarnixSDKUtil::base64EncodedString(std::string_view bytes) {
  return platform::Base64::encode(bytes);
}

std::optional<std::string> TarnixSDKUtil::dataWithBase64EncodedString(std::string_view text) {
  platform::Result<std::string> bytes = platform::Base64::decodeLenient(text);
  // Drops the error details: the caller learns only that decoding failed.
  if (!bytes) return std::nullopt;
  return bytes.value();
}
