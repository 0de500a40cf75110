/*
 * Reads CSS and HTML attribute values into colours, font sizes and lengths, and writes a colour
 * back as hexadecimal digits. The parsers share one pattern: trim, lower the case where it
 * matters, recognise the form, and leave the numerals to number, which accepts a text only as a
 * whole. Whatever does not fit gives nothing, so a caller can keep the value it had.
 */
#include "ui/text/CssValues.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <vector>

#include "platform/Log.h"

namespace ui {

// The result is a view into the caller's text, so it is valid only as long as that text is.
std::string_view trimWhitespace(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    // The cast to unsigned char matters: isspace is undefined for the negative values that bytes
    // above 0x7F have where char is signed.
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

std::string lowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one finite decimal number with nothing but white space around it. from_chars ignores the
// locale, so the decimal mark is a point everywhere, and it takes no leading plus sign.
std::optional<double> number(std::string_view text) {
  text = trimWhitespace(text);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Leftover characters refuse the text ("12x"), and so do "inf" and "nan", which from_chars
  // itself would accept.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<Color> parseCssColor(std::string_view text) {
  text = trimWhitespace(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == '#') {
    std::string_view hex = text.substr(1);
    if (hex.size() != 3 && hex.size() != 6) return std::nullopt;
    int v[6];
    for (size_t i = 0; i < hex.size(); ++i) {
      v[i] = hexDigit(hex[i]);
      if (v[i] < 0) return std::nullopt;
    }
    // Multiplying by 17 doubles the digit, as the short form means: "a" is 10, and 10 * 17 = 170 =
    // 0xaa.
    if (hex.size() == 3) return Color::rgb255(v[0] * 17, v[1] * 17, v[2] * 17);
    return Color::rgb255(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
  }
  std::string name = lowercased(text);
  if (name.starts_with("rgb(") || name.starts_with("rgba(")) {
    size_t open = name.find('('), close = name.rfind(')');
    if (close == std::string::npos || close < open) return std::nullopt;
    std::vector<double> parts;
    std::string_view inside = std::string_view(name).substr(open + 1, close - open - 1);
    size_t start = 0;
    // The bound is inclusive so that an empty part after the last comma is still looked at and
    // refused: "rgb(1,2,)" gives nothing rather than two channels.
    while (start <= inside.size()) {
      size_t comma = inside.find(',', start);
      if (comma == std::string_view::npos) comma = inside.size();
      std::string_view part = trimWhitespace(inside.substr(start, comma - start));
      bool percent = !part.empty() && part.back() == '%';
      if (percent) part.remove_suffix(1);
      auto value = number(part);
      if (!value) return std::nullopt;
      // A percentage is brought to the 0 to 255 scale of plain channels: 100% becomes 255.
      parts.push_back(percent ? *value * 2.55 : *value);
      start = comma + 1;
    }
    bool alpha = name.starts_with("rgba(");
    if (parts.size() != (alpha ? 4u : 3u)) return std::nullopt;
    // Channels out of range are clamped rather than refused, so "rgb(300, 0, 0)" is plain red.
    auto channel = [](double v) { return std::clamp(v, 0.0, 255.0) / 255.0; };
    return Color::rgba(channel(parts[0]), channel(parts[1]), channel(parts[2]),
                       alpha ? std::clamp(parts[3], 0.0, 1.0) : 1.0);
  }
  static const std::map<std::string, int, std::less<>> kNames = {
      {"black", 0x000000},  {"white", 0xffffff},  {"red", 0xff0000},     {"green", 0x008000},
      {"blue", 0x0000ff},   {"gray", 0x808080},   {"grey", 0x808080},    {"silver", 0xc0c0c0},
      {"maroon", 0x800000}, {"purple", 0x800080}, {"fuchsia", 0xff00ff}, {"lime", 0x00ff00},
      {"olive", 0x808000},  {"yellow", 0xffff00}, {"navy", 0x000080},    {"teal", 0x008080},
      {"aqua", 0x00ffff},   {"orange", 0xffa500},
  };
  if (name == "transparent") return Color::clear();
  auto it = kNames.find(name);
  if (it == kNames.end()) return std::nullopt;
  return Color::rgb255(it->second >> 16, (it->second >> 8) & 0xff, it->second & 0xff);
}

std::string lowerHexOfColor(const Color& color) {
  // Rounds to the nearest step instead of cutting off: 0.5 * 255 = 127.5 becomes 128, written
  // "80".
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  const auto& c = color.components();
  return platform::stringf("%02x%02x%02x", byte(c.red), byte(c.green), byte(c.blue));
}

// Exact keywords are tried first, then the unit suffixes, then a bare number. With a parent size
// of 10, "1.5em" gives 15 and "120%" gives 12.
std::optional<double> parseCssFontSize(std::string_view text, double parentSize,
                                       double mediumSize) {
  std::string value = lowercased(trimWhitespace(text));
  static const std::map<std::string, double, std::less<>> kKeywords = {
      {"xx-small", 0.6}, {"x-small", 0.75}, {"small", 0.89},   {"medium", 1.0},
      {"large", 1.2},    {"x-large", 1.5},  {"xx-large", 2.0},
  };
  std::optional<double> size;
  if (auto it = kKeywords.find(value); it != kKeywords.end()) {
    size = mediumSize * it->second;
  } else if (value == "smaller") {
    size = parentSize / 1.2;
  } else if (value == "larger") {
    size = parentSize * 1.2;
  } else if (value.ends_with("px") || value.ends_with("pt")) {
    size = number(std::string_view(value).substr(0, value.size() - 2));
  } else if (value.ends_with("em")) {
    if (auto n = number(std::string_view(value).substr(0, value.size() - 2))) {
      size = *n * parentSize;
    }
  } else if (value.ends_with("%")) {
    if (auto n = number(std::string_view(value).substr(0, value.size() - 1))) {
      size = *n * parentSize / 100;
    }
  } else {
    size = number(value);
  }
  // Zero and negative sizes count as unreadable, while a tiny positive one is raised to 1.
  if (!size || *size <= 0) return std::nullopt;
  return std::clamp(*size, 1.0, 500.0);
}

// Zero is a valid length here, unlike in parseCssFontSize. A percentage such as "50%" fails in
// number because its sign is left over.
std::optional<double> parsePixelLength(std::string_view text) {
  std::string value = lowercased(trimWhitespace(text));
  if (value.ends_with("px")) value.resize(value.size() - 2);
  auto n = number(value);
  if (!n || *n < 0) return std::nullopt;
  return n;
}

}  // namespace ui
