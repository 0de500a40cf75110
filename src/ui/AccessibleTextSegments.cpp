/*
 * Cuts a text into characters, words or the whole line around an offset. The at method does the
 * cutting on decoded characters; before and after call it once to find the current segment, then
 * again just outside its edge.
 */
#include "ui/AccessibleTextSegments.h"

#include <algorithm>
#include <vector>

#include <glib.h>

namespace ui {
namespace {

std::vector<gunichar> characters(const std::string& text) {
  std::vector<gunichar> result;
  const char* at = text.c_str();
  const char* end = at + text.size();
  while (at && at < end) {
    gunichar c = g_utf8_get_char_validated(at, end - at);
    // GLib returns -1 for an invalid sequence and -2 for an incomplete one. Each becomes one
    // replacement character, so later offsets still count it.
    result.push_back(c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) ? 0xFFFD : c);
    at = g_utf8_find_next_char(at, end);
  }
  return result;
}

// Combining marks count as part of a word, so a letter followed by a separate accent does not
// split it.
bool isWordCharacter(gunichar c) { return g_unichar_isalnum(c) || g_unichar_ismark(c); }

// The segment holding `offset` between consecutive boundaries among `isBoundary` positions.
template <class IsBoundary>
AccessibleTextSegments::Range between(int count, int offset, IsBoundary isBoundary) {
  // Needs offset < count. The start may stay at offset, but the end search begins one further on,
  // so a segment holds at least one character. The text's own start and end stop the search as
  // well. For "abc def" at 5 with WordEnd the boundary is 3, giving {3, 7}.
  int start = offset;
  while (start > 0 && !isBoundary(start)) --start;
  int end = offset + 1;
  while (end < count && !isBoundary(end)) ++end;
  return {start, std::min(end, count)};
}

}  // namespace

AccessibleTextSegments::Range AccessibleTextSegments::at(const std::string& text, int offset,
                                                         unsigned boundary) {
  const std::vector<gunichar> chars = characters(text);
  const int count = static_cast<int>(chars.size());
  offset = std::clamp(offset, 0, count);
  if (boundary == Character) return {offset, std::min(offset + 1, count)};
  // Unknown boundary values also get the whole text.
  if (boundary != WordStart && boundary != WordEnd) return {0, count};
  // Must come before the step back below, which would make the offset -1 in an empty text.
  if (count == 0) return {0, 0};
  if (offset == count) offset = count - 1;  // the last word
  auto word = [&](int i) { return i >= 0 && i < count && isWordCharacter(chars[i]); };
  if (boundary == WordStart) {
    return between(count, offset, [&](int i) { return word(i) && !word(i - 1); });
  }
  return between(count, offset, [&](int i) { return word(i - 1) && !word(i); });
}

AccessibleTextSegments::Range AccessibleTextSegments::before(const std::string& text, int offset,
                                                             unsigned boundary) {
  const Range here = at(text, offset, boundary);
  // Past this test first is at least 1, so first - 1 is the last character of the previous
  // segment. For "abc def" at 7 with WordStart, here is {4, 7} and the result is {0, 4}.
  if (here.first == 0) return {0, 0};
  return at(text, here.first - 1, boundary);
}

AccessibleTextSegments::Range AccessibleTextSegments::after(const std::string& text, int offset,
                                                            unsigned boundary) {
  const Range here = at(text, offset, boundary);
  const int count = static_cast<int>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
  // The end is exclusive, so here.second is the next segment's first character unless it equals
  // count. Without this test, at would return the last word again.
  if (here.second >= count) return {count, count};
  return at(text, here.second, boundary);
}

}  // namespace ui
