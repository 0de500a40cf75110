/*
 * Builds ascending lists of byte offsets once, in the constructor, and answers the offset queries
 * by binary search in them. Valid UTF-8 goes through Pango, whose per-character attributes are
 * turned into byte offsets, and other text through a plain byte scan. A query with no entry on the
 * asked side gives 0 or the text's size.
 */
#include "ui/TextBoundaries.h"

#include <algorithm>
#include <cctype>

#include <pango/pango.h>

namespace ui {

TextBoundaries::TextBoundaries(std::string_view text) : size_(text.size()) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    // Byte by byte; words are runs of ASCII letters and digits.
    bool inWord = false;
    // The step past the last byte adds the end as a caret and closes a word reaching it: "ab"
    // gives carets 0, 1, 2 and word end 2.
    for (size_t i = 0; i <= text.size(); ++i) {
      carets_.push_back(i);
      bool word = i < text.size() && std::isalnum(static_cast<unsigned char>(text[i]));
      if (word && !inWord) wordStarts_.push_back(i);
      if (!word && inWord) wordEnds_.push_back(i);
      inWord = word;
    }
    return;
  }
  const glong characters = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
  // Pango fills one entry per character and one for the end, so "é" takes two, at bytes 0 and 2.
  std::vector<PangoLogAttr> attrs(static_cast<size_t>(characters) + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_get_default(),
                      attrs.data(), static_cast<int>(attrs.size()));
  const char* p = text.data();
  for (size_t i = 0; i < attrs.size(); ++i) {
    size_t offset = static_cast<size_t>(p - text.data());
    if (attrs[i].is_cursor_position || i == 0 || i + 1 == attrs.size()) carets_.push_back(offset);
    if (attrs[i].is_word_start) wordStarts_.push_back(offset);
    if (attrs[i].is_word_end) wordEnds_.push_back(offset);
    if (i + 1 < attrs.size()) p = g_utf8_next_char(p);
  }
}

size_t TextBoundaries::previousCaret(size_t offset) const {
  // lower_bound leaves out `offset` itself: with carets 0, 1, 3, offset 3 gives 1, where
  // caretAtOrBefore gives 3.
  auto it = std::lower_bound(carets_.begin(), carets_.end(), std::min(offset, size_));
  return it == carets_.begin() ? 0 : *(it - 1);
}

size_t TextBoundaries::nextCaret(size_t offset) const {
  auto it = std::upper_bound(carets_.begin(), carets_.end(), offset);
  return it == carets_.end() ? size_ : *it;
}

size_t TextBoundaries::caretAtOrBefore(size_t offset) const {
  auto it = std::upper_bound(carets_.begin(), carets_.end(), std::min(offset, size_));
  return it == carets_.begin() ? 0 : *(it - 1);
}

size_t TextBoundaries::previousWordStart(size_t offset) const {
  auto it = std::lower_bound(wordStarts_.begin(), wordStarts_.end(), std::min(offset, size_));
  return it == wordStarts_.begin() ? 0 : *(it - 1);
}

size_t TextBoundaries::nextWordEnd(size_t offset) const {
  auto it = std::upper_bound(wordEnds_.begin(), wordEnds_.end(), offset);
  return it == wordEnds_.end() ? size_ : *it;
}

}  // namespace ui
