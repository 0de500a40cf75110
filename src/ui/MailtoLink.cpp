/*
 * Writes a new mailto: link from the addresses and the listed fields of a given one. rebuilt()
 * cuts the link at its raw "?" and "&" first, then decodes each piece, strips control characters
 * and encodes what is left. That order matters: "%0A" is a line break only once decoded, and a
 * "%26" inside a value must not split the field. Names are matched through
 * LinkParameters::readName.
 */
#include "ui/MailtoLink.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/PercentEncoding.h"
#include "ui/LinkParameters.h"

namespace ui {
namespace {

constexpr std::string_view kScheme = "mailto:";
constexpr std::array<std::string_view, 5> kFields = {"to", "cc", "bcc", "subject", "body"};

// What a mail program reads: the text decoded, or as written when it does not decode.
std::string decoded(std::string_view text) {
  auto result = platform::PercentEncoding::unescape(text);
  return result.ok() ? *result : std::string(text);
}

// `text` without control characters; `keepLines` keeps line breaks and tabs.
std::string withoutControls(std::string text, bool keepLines) {
  // Taking the byte as unsigned keeps UTF-8 bytes from 0x80 up from counting as less than 0x20.
  auto control = [keepLines](unsigned char c) {
    if (keepLines && (c == '\r' || c == '\n' || c == '\t')) return false;
    return c < 0x20 || c == 0x7F;
  };
  text.erase(std::remove_if(text.begin(), text.end(), control), text.end());
  return text;
}

// Percent-encoded but for the unreserved characters, "@", and "," in a list of addresses.
std::string encoded(std::string_view text, bool addresses) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || c == '@' ||
        (addresses && c == ',')) {
      out += c;
    } else {
      out += '%';
      // The high four bits come first: "&" is 0x26 and becomes "%26".
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace

bool MailtoLink::isMailto(std::string_view url) {
  // std::equal below reads as many characters from `url` as the scheme has, so a shorter link must
  // be turned away first.
  if (url.size() < kScheme.size()) return false;
  return std::equal(kScheme.begin(), kScheme.end(), url.begin(), [](char a, char b) {
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

std::string MailtoLink::rebuilt(std::string_view url) {
  if (!isMailto(url)) return std::string(url);
  std::string_view rest = url.substr(kScheme.size());
  size_t question = rest.find('?');
  std::string link(kScheme);
  link += encoded(withoutControls(decoded(rest.substr(0, question)), false), true);
  if (question == std::string_view::npos) return link;
  std::string_view fields = rest.substr(question + 1);
  char separator = '?';
  size_t start = 0;
  // The last field ends at fields.size(), which sets `start` one past it and ends the loop; `<=`
  // also lets an empty last field through, to be dropped below.
  while (start <= fields.size()) {
    size_t end = std::min(fields.find('&', start), fields.size());
    std::string_view field = fields.substr(start, end - start);
    start = end + 1;
    size_t equals = field.find('=');
    std::string name = LinkParameters::readName(std::string(field.substr(0, equals)));
    if (std::find(kFields.begin(), kFields.end(), name) == kFields.end()) continue;
    bool body = name == "body";
    std::string value = equals == std::string_view::npos
                            ? std::string()
                            : withoutControls(decoded(field.substr(equals + 1)), body);
    // Tested after stripping, so a value of nothing but control characters is dropped too.
    // `separator` changes only once a field is written, so the first one kept gets the "?".
    if (value.empty()) continue;
    link += separator;
    link += name;
    link += '=';
    // Commas stay bare in "to", "cc" and "bcc", where they part addresses; in a subject or body
    // they become "%2C".
    link += encoded(value, !body && name != "subject");
    separator = '&';
  }
  return link;
}

}  // namespace ui
