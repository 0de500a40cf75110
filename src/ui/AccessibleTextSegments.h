#pragma once

#include <string>
#include <utility>

namespace ui {

// The pieces of a text a screen reader asks for by offset: the character, word or line at, before
// or after an offset, with the boundaries AT-SPI names (the values are AT-SPI's). A word starts
// at a letter or digit that follows none and ends after the last of them; a word segment runs from
// one word boundary to the next, so that the spaces between two words belong to one of them
// (WordStart: to the word after, WordEnd: to the word before). Our texts are single lines: a
// sentence, line or paragraph is the whole text. Offsets count characters (code points); at the
// end of the text a character is empty and a word or line is the last one. Any thread.
//
//   AccessibleTextSegments::at("abc def", 5, AccessibleTextSegments::WordStart);  // {4, 7}
class AccessibleTextSegments {
 public:
  enum Boundary : unsigned {
    Character = 0,
    WordStart = 1,
    WordEnd = 2,
    SentenceStart = 3,
    SentenceEnd = 4,
    LineStart = 5,
    LineEnd = 6,
  };
  using Range = std::pair<int, int>;  // [start, end) in characters

  static Range at(const std::string& text, int offset, unsigned boundary);
  // The segment just before (after) the one at `offset`; empty at the start (end) of the text.
  static Range before(const std::string& text, int offset, unsigned boundary);
  static Range after(const std::string& text, int offset, unsigned boundary);
};

}  // namespace ui
