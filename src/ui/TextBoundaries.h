#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace ui {

// Where a caret may stand in a text and where its words begin and end, by Unicode's rules as
// Pango applies them: a caret never splits a character made of several code points (an accent
// after its letter, an emoji sequence), and words are runs of letters and digits. Offsets are in
// bytes of the UTF-8 text; text that is not valid UTF-8 counts byte by byte. Main loop only.
//
//   TextBoundaries b("héllo world");
//   b.nextWordEnd(0);       // 6, after "héllo"
class TextBoundaries {
 public:
  explicit TextBoundaries(std::string_view text);

  // The caret position before (after) `offset`; `offset` itself at the start (end).
  size_t previousCaret(size_t offset) const;
  size_t nextCaret(size_t offset) const;
  // The start of the word before `offset` (or the start of the text), and the end of the word
  // after it (or the end of the text), skipping what lies between words.
  size_t previousWordStart(size_t offset) const;
  size_t nextWordEnd(size_t offset) const;
  // The caret position nearest to `offset` at or before it.
  size_t caretAtOrBefore(size_t offset) const;
  // Every caret position, in order (0 and the text's size included).
  const std::vector<size_t>& carets() const { return carets_; }

 private:
  size_t size_ = 0;
  std::vector<size_t> carets_;
  std::vector<size_t> wordStarts_;
  std::vector<size_t> wordEnds_;
};

}  // namespace ui
