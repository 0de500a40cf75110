/*
 * Breaks text into lines, shortens them with an ellipsis and places them for drawing, leaving only
 * the metrics and the drawing of one line to the measurer subclass. sizeOfText and drawText both
 * go through layout, so a measured size and a drawn text follow the same breaks. The searches for
 * what fits measure growing prefixes and then bisect, which relies on a longer prefix not being
 * narrower than a shorter one. Text is cut between UTF-8 sequences, while the offsets kept are
 * bytes.
 */
#include "ui/TextMeasurer.h"

#include <cmath>
#include <mutex>

#include "ui/PangoTextMeasurer.h"

namespace ui {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Guards the slot below; hold it for as long as the reference from measurerSlot() is in use.
std::mutex gMeasurerMutex;
std::shared_ptr<TextMeasurer>& measurerSlot() {
  static std::shared_ptr<TextMeasurer> measurer;
  return measurer;
}

// '\r' goes too, so text with CRLF line ends, split at '\n', leaves no carriage return on a line.
std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

}  // namespace

// Bytes of the character that starts at `i` of `text`: a whole UTF-8 sequence, or 1 for a byte
// that starts none.
size_t characterBytesAt(std::string_view text, size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text counts as single bytes. The result is at least 1, so
  // callers that step by it always advance; `i` must be inside the text.
  if (i + n > text.size()) return 1;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

std::vector<std::string_view> utf8Characters(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t n = characterBytesAt(text, i);
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string cappedText(std::string_view text, size_t maxCharacters) {
  size_t bytes = 0;
  for (size_t count = 0; bytes < text.size(); ++count) {
    // Reached only while bytes remain, so a text of exactly maxCharacters comes back whole: with
    // 3, "abc" stays and "abcd" becomes "abc" plus the ellipsis.
    if (count == maxCharacters) return std::string(text.substr(0, bytes)) + std::string(kEllipsis);
    bytes += characterBytesAt(text, bytes);
  }
  return std::string(text);
}

// Creates the Pango measurer on first use. The caller gets its own reference, so a measurer in use
// outlives a setCurrent() meanwhile.
std::shared_ptr<TextMeasurer> TextMeasurer::current() {
  std::lock_guard lock(gMeasurerMutex);
  auto& slot = measurerSlot();
  if (!slot) slot = std::make_shared<PangoTextMeasurer>();
  return slot;
}

void TextMeasurer::setCurrent(std::shared_ptr<TextMeasurer> measurer) {
  std::lock_guard lock(gMeasurerMutex);
  measurerSlot() = std::move(measurer);
}

std::string TextMeasurer::fitWithEllipsis(std::string_view text, const Font& font, double maxWidth,
                                          LineBreakMode mode) {
  // Trailing blanks are dropped even when nothing needs shortening, so they never cause an
  // ellipsis.
  text = trimRight(text);
  if (maxWidth <= 0 || fitsOnLine(text, font, maxWidth)) return std::string(text);
  auto chars = utf8Characters(text);
  auto build = [&](size_t keep) {
    std::string s;
    if (mode == LineBreakMode::TruncateHead) {
      s = kEllipsis;
      for (size_t i = chars.size() - keep; i < chars.size(); ++i) s += chars[i];
    } else if (mode == LineBreakMode::TruncateMiddle) {
      // An odd count favours the front: keeping 5 characters takes 3 from the start and 2 from the
      // end.
      size_t front = (keep + 1) / 2, back = keep / 2;
      for (size_t i = 0; i < front; ++i) s += chars[i];
      s += kEllipsis;
      for (size_t i = chars.size() - back; i < chars.size(); ++i) s += chars[i];
    } else {
      for (size_t i = 0; i < keep; ++i) s += chars[i];
      // A cut just after a space would otherwise leave a gap before the ellipsis.
      s = std::string(trimRight(s));
      s += kEllipsis;
    }
    return s;
  };
  // Longest kept part that fits: an upper bound by doubling (a text far too long for the line
  // costs about a line's measuring), then a binary search on the number of characters.
  size_t lo = 0, hi = chars.size();
  for (size_t keep = kFirstProbeCharacters; keep < chars.size(); keep *= 2) {
    if (widthOfText(build(keep), font) > maxWidth) {
      hi = keep - 1;
      break;
    }
    lo = keep;
  }
  while (lo < hi) {
    // Rounds up so that `lo = mid` always makes progress; with lo 4 and hi 5, rounding down would
    // try 4 forever. If no character fits beside the ellipsis, lo stays 0 and the ellipsis stands
    // alone.
    size_t mid = (lo + hi + 1) / 2;
    if (widthOfText(build(mid), font) <= maxWidth) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return build(lo);
}

bool TextMeasurer::fitsOnLine(std::string_view text, const Font& font, double maxWidth) {
  if (text.size() <= kShortText) return widthOfText(text, font) <= maxWidth;
  for (size_t probe = kFirstProbeBytes; probe < text.size(); probe *= 2) {
    size_t bytes = probe;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    // One prefix that is too wide settles the answer without measuring the rest. The cut has been
    // moved back to a character's start, so no partial sequence is measured.
    if (bytes > 0 && widthOfText(text.substr(0, bytes), font) > maxWidth) return false;
  }
  return widthOfText(text, font) <= maxWidth;
}

size_t TextMeasurer::fittingPrefixBytes(std::string_view text, const Font& font, double maxWidth) {
  if (text.empty()) return 0;
  // ends[k - 1]: the bytes of the first k characters, found as far as the search looks.
  std::vector<size_t> ends;
  // Extends `ends` on demand and gives the whole text's length when asked for more characters than
  // it has. `characters` must be at least 1.
  auto bytesOf = [&](size_t characters) {
    while (ends.size() < characters && (ends.empty() ? 0 : ends.back()) < text.size()) {
      size_t at = ends.empty() ? 0 : ends.back();
      ends.push_back(at + characterBytesAt(text, at));
    }
    return ends[std::min(characters, ends.size()) - 1];
  };
  auto fits = [&](size_t characters) {
    return widthOfText(text.substr(0, bytesOf(characters)), font) <= maxWidth;
  };
  // The first character always stays; doubling finds a count that is too wide, then a binary
  // search the longest that fits.
  size_t good = 1;
  size_t bad = 0;
  for (size_t count = 2;; count *= 2) {
    bytesOf(count);
    size_t available = ends.size();
    if (count > available) count = available;
    // Once the whole text has fitted, the next doubled count is clamped back to `good` and the
    // loop ends with `bad` still 0.
    if (count <= good) break;
    if (!fits(count)) {
      bad = count;
      break;
    }
    good = count;
  }
  if (bad == 0) return bytesOf(good);
  // `good` fits (or is the first character) and `bad` does not. If 5 of 10 characters fit,
  // doubling leaves good 4 and bad 8; trying 6 and then 5 ends at 5.
  while (bad - good > 1) {
    size_t middle = good + (bad - good) / 2;
    if (fits(middle)) {
      good = middle;
    } else {
      bad = middle;
    }
  }
  return bytesOf(good);
}

TextLayout TextMeasurer::layout(std::string_view text, const Font& font, double maxWidth,
                                LineBreakMode mode, int maxLines) {
  TextLayout result;
  result.lineHeight = lineHeight(font);
  if (text.empty()) return result;

  bool truncating = mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateTail ||
                    mode == LineBreakMode::TruncateMiddle;
  bool wrapByWords = mode != LineBreakMode::CharWrap;
  std::vector<std::string> lines;
  // Each line remembers where the rest of the text starts, for the truncated last line.
  std::vector<size_t> lineStarts;

  // Lines past the last one kept are not broken: one more shows that text remains.
  auto enough = [&] { return maxLines > 0 && lines.size() > static_cast<size_t>(maxLines); };
  size_t paragraphStart = 0;
  // `<=` lets a text ending in '\n' yield a final empty line.
  while (paragraphStart <= text.size() && !enough()) {
    size_t end = text.find('\n', paragraphStart);
    if (end == std::string_view::npos) end = text.size();
    std::string_view paragraph = text.substr(paragraphStart, end - paragraphStart);
    if (maxWidth <= 0 || fitsOnLine(trimRight(paragraph), font, maxWidth)) {
      lines.emplace_back(trimRight(paragraph));
      lineStarts.push_back(paragraphStart);
    } else {
      // Greedy breaking: whole words while they fit, characters inside a word too long alone.
      size_t pos = 0;
      while (pos < paragraph.size() && !enough()) {
        std::string_view rest = paragraph.substr(pos);
        size_t lead = rest.size() - trimLeft(rest).size();
        // Blanks at a wrap are swallowed, but a paragraph's own indent stays, since it is at pos
        // 0.
        if (pos > 0) {
          pos += lead;
          rest = paragraph.substr(pos);
          if (rest.empty()) break;
        }
        size_t best = 0;  // bytes of `rest` on this line
        if (wrapByWords) {
          size_t scan = 0;
          while (scan < rest.size()) {
            size_t space = rest.find(' ', scan);
            size_t wordEnd = space == std::string_view::npos ? rest.size() : space;
            // Measures from the line's start each time, without trailing blanks. With room for 5
            // equal characters, "aa bb cc" accepts ends 2 and 5, rejects 8, and breaks after "bb".
            // Only spaces are break points, not tabs.
            if (!fitsOnLine(trimRight(rest.substr(0, wordEnd)), font, maxWidth)) break;
            best = wordEnd;
            if (space == std::string_view::npos) break;
            scan = space + 1;
          }
        }
        // No word fitted, or the mode wraps by characters. At least one character is taken, so
        // `pos` advances even when the width is too small for it.
        if (best == 0) best = fittingPrefixBytes(rest, font, maxWidth);
        lines.emplace_back(trimRight(rest.substr(0, best)));
        lineStarts.push_back(paragraphStart + pos);
        pos += best;
      }
    }
    if (end == text.size()) break;
    paragraphStart = end + 1;
  }

  if (maxLines > 0 && lines.size() > static_cast<size_t>(maxLines)) {
    result.truncated = true;
    lines.resize(maxLines);
    if (truncating) {
      // The last kept line shows the rest of the text on one line, shortened.
      std::string rest(text.substr(lineStarts[maxLines - 1]));
      for (char& c : rest) {
        if (c == '\n') c = ' ';
      }
      // Head and middle cuts apply only to a single line; below other lines the remainder is cut
      // at its tail, so it reads on from the line above.
      LineBreakMode lastMode = maxLines == 1 ? mode : LineBreakMode::TruncateTail;
      lines.back() = fitWithEllipsis(rest, font, maxWidth, lastMode);
    }
  } else if (truncating && maxWidth > 0) {
    for (auto& line : lines) {
      // A line can still be too wide here when it holds one character wider than maxWidth.
      if (widthOfText(line, font) > maxWidth) {
        line = fitWithEllipsis(line, font, maxWidth, mode);
        result.truncated = true;
      }
    }
  }

  double widest = 0;
  for (auto& line : lines) {
    double w = widthOfText(line, font);
    widest = std::max(widest, w);
    result.lines.push_back({std::move(line), w});
  }
  // Clamped before rounding up, so a fractional maxWidth of 99.5 can give a width of 100.
  if (maxWidth > 0) widest = std::min(widest, maxWidth);
  result.size = {std::ceil(widest), std::ceil(result.lineHeight * result.lines.size())};
  return result;
}

Size TextMeasurer::sizeOfText(std::string_view text, const Font& font, Size constraint,
                              LineBreakMode mode) {
  if (text.empty()) return {0, 0};
  int maxLines = 0;
  double lh = lineHeight(font);
  if (constraint.height > 0 && lh > 0) {
    // The small addend keeps a height meant as exactly 3 lines from counting as 2 when the
    // division lands just under 3. With a line height of 20, a height of 50 gives 2 lines and 10
    // still gives 1.
    maxLines = std::max(1, static_cast<int>(std::floor(constraint.height / lh + 1e-9)));
  }
  return layout(text, font, constraint.width, mode, maxLines).size;
}

// Only the rectangle's width limits the layout; its height is not consulted, so maxLines alone
// bounds how far down lines go. Alignments other than Center and Right start at the left edge.
void TextMeasurer::drawText(cairo_t* cr, std::string_view text, const Font& font, const Rect& rect,
                            TextAlignment alignment, LineBreakMode mode, int maxLines) {
  TextLayout laid = layout(text, font, rect.width(), mode, maxLines);
  double y = rect.y();
  for (const auto& line : laid.lines) {
    double x = rect.x();
    if (alignment == TextAlignment::Center) x += (rect.width() - line.width) / 2;
    if (alignment == TextAlignment::Right) x += rect.width() - line.width;
    drawLine(cr, line.text, font, {x, y});
    y += laid.lineHeight;
  }
}

}  // namespace ui
