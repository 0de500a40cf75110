#pragma once

#include <string>

namespace ui {

// What an edit did to a text, as a screen reader is told it: the characters removed and the
// characters put in their place, at one offset, found by comparing the text before and after.
// Where the comparison alone cannot tell which of equal characters changed ("aa" to "a"), the
// caret after the edit decides: what was typed ends at the caret, what was deleted stood at it.
// Offsets and lengths count characters (code points). Any thread (a value).
//
//   auto change = AccessibleTextChange::between("abcdef", "abdef", 2);
//   // change.offset == 2, change.deleted == "c", change.inserted == ""
struct AccessibleTextChange {
  int offset = 0;
  std::string deleted;
  std::string inserted;

  // `caretAfter` is the caret's character offset in `after`, or -1 when the text has none.
  static AccessibleTextChange between(const std::string& before, const std::string& after,
                                      int caretAfter);
  // Characters (code points) of a UTF-8 text.
  static int length(const std::string& text);
};

}  // namespace ui
