#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/Color.h"

namespace ui {

// Reading CSS and HTML attribute values. Any thread.

// `text` without the white space at either end.
std::string_view trimWhitespace(std::string_view text);
// `text` with its ASCII letters in lower case.
std::string lowercased(std::string_view text);

// "#rgb", "#rrggbb" (either case), "rgb(r, g, b)", "rgba(r, g, b, a)" and the basic colour
// names; nothing for anything else.
std::optional<Color> parseCssColor(std::string_view text);

// Six lower-case hexadecimal digits of a colour's red, green and blue ("2696c0").
std::string lowerHexOfColor(const Color& color);

// A font size in points: "36px" and "12pt" (both taken as points), "1.5em" and "120%" of
// `parentSize`, a bare number as points, the keywords "xx-small" to "xx-large" around `mediumSize`
// and "smaller" / "larger". Nothing for anything else; results are clamped to 1..500 points.
std::optional<double> parseCssFontSize(std::string_view text, double parentSize, double mediumSize);

// A length in points from an HTML attribute or CSS ("120", "120px"); nothing when not a plain
// non-negative number.
std::optional<double> parsePixelLength(std::string_view text);

}  // namespace ui
