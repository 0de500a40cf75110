/*
 * Finds the single replaced stretch between two texts by measuring their common start and common
 * end in characters. Both texts are first turned into tables of byte offsets, so the comparison
 * counts characters while the final cuts are made in bytes.
 */
#include "ui/AccessibleTextChange.h"

#include <algorithm>
#include <vector>

#include <glib.h>

namespace ui {
namespace {

// The byte offsets at which each character of `text` starts, and its end.
std::vector<size_t> characterStarts(const std::string& text) {
  // Holds one entry more than there are characters: "aéb" gives {0, 1, 3, 4}, and an empty text
  // gives {0}. The extra entry lets characterAt and the final cuts read an end offset for the last
  // character too.
  std::vector<size_t> starts;
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  // g_utf8_find_next_char returns null once it reaches the end, so the pointer is tested before it
  // is compared.
  for (const char* at = begin; at && at < end; at = g_utf8_find_next_char(at, end)) {
    starts.push_back(static_cast<size_t>(at - begin));
  }
  starts.push_back(text.size());
  return starts;
}

std::string characterAt(const std::string& text, const std::vector<size_t>& starts, int index) {
  return text.substr(starts[static_cast<size_t>(index)],
                     starts[static_cast<size_t>(index) + 1] - starts[static_cast<size_t>(index)]);
}

}  // namespace

int AccessibleTextChange::length(const std::string& text) {
  return static_cast<int>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
}

AccessibleTextChange AccessibleTextChange::between(const std::string& before,
                                                   const std::string& after, int caretAfter) {
  const std::vector<size_t> was = characterStarts(before);
  const std::vector<size_t> now = characterStarts(after);
  const int wasCount = static_cast<int>(was.size()) - 1;
  const int nowCount = static_cast<int>(now.size()) - 1;
  const int shorter = std::min(wasCount, nowCount);
  auto sameAt = [&](int wasIndex, int nowIndex) {
    return characterAt(before, was, wasIndex) == characterAt(after, now, nowIndex);
  };
  int prefix = 0;
  int suffix = 0;
  // The side matched first claims the ambiguous characters. For "aa" to "a" with the caret at 0,
  // the end matches one character and the deletion is at offset 0; with the caret at 1 the end may
  // match none, the start matches one and the offset is 1. A caret outside the new text is ignored
  // and the start is matched first.
  if (caretAfter >= 0 && caretAfter <= nowCount) {
    // The edit happened at the caret: the unchanged end reaches no further than the caret.
    const int suffixLimit = std::min(shorter, nowCount - caretAfter);
    while (suffix < suffixLimit && sameAt(wasCount - 1 - suffix, nowCount - 1 - suffix)) ++suffix;
    while (prefix < shorter - suffix && sameAt(prefix, prefix)) ++prefix;
  } else {
    while (prefix < shorter && sameAt(prefix, prefix)) ++prefix;
    // The limit stops the two matches from overlapping. For "aa" to "aaa" the start takes both old
    // characters, leaving none for the end; otherwise the end offsets would fall before the start
    // offsets and the unsigned lengths below would wrap.
    while (suffix < shorter - prefix && sameAt(wasCount - 1 - suffix, nowCount - 1 - suffix)) {
      ++suffix;
    }
  }
  AccessibleTextChange change;
  change.offset = prefix;
  const size_t wasFrom = was[static_cast<size_t>(prefix)];
  const size_t wasTo = was[static_cast<size_t>(wasCount - suffix)];
  const size_t nowFrom = now[static_cast<size_t>(prefix)];
  const size_t nowTo = now[static_cast<size_t>(nowCount - suffix)];
  change.deleted = before.substr(wasFrom, wasTo - wasFrom);
  change.inserted = after.substr(nowFrom, nowTo - nowFrom);
  return change;
}

}  // namespace ui
