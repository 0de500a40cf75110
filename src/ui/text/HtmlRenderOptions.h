#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/Url.h"

namespace ui {

// How HTML is turned into styled text. Value type; any thread.
struct HtmlRenderOptions {
  // Every font size is multiplied by this (1.25 makes 12-point body text 15 points).
  double textSizeMultiplier = 1;
  // The family of text that names none.
  std::string defaultFontFamily = "Times New Roman";
  // The body text size before the multiplier.
  double defaultFontSize = 12;
  // "#RRGGBB" (either case) or any CSS colour. A link colour that parses becomes the style rule
  // "a {color:#rrggbb;}" (lower-case digits); without one links are drawn in a plain blue.
  std::optional<std::string> defaultLinkColor;
  // The colour of text that names none; black when absent or unreadable.
  std::optional<std::string> defaultTextColor;
  // Off adds the style rule "a {text-decoration:none;}".
  bool linkUnderlining = true;
  // Headings get space above and below, as a web browser's default style sheet gives them
  // (0.67em for h1 up to 2.33em for h6, of the heading's own size). Off: headings only break
  // lines, as answer texts want.
  bool headingMargins = false;
  // The address of the document: relative image sources and link targets ("img/a.png",
  // "/a.png", "//host/a.png", "../b.html") are resolved against it. Without one, relative
  // images are dropped and relative links are kept as written.
  std::optional<platform::Url> baseUrl;

  // Limits for untrusted input: larger input is refused; elements nested deeper than this lose
  // their own styling (their text is kept, in the style of the deepest element kept, at any
  // depth).
  size_t maxInputBytes = 1024 * 1024;
  int maxDepth = 64;
  // What one text may cost to lay out and draw: its characters, and its distinct fonts (each
  // size of each face is one). The text stops at the first character past either, with an
  // ellipsis ("\u2026") that shows it was cut.
  size_t maxTextLength = 200 * 1000;
  size_t maxDistinctFonts = 48;
};

}  // namespace ui
