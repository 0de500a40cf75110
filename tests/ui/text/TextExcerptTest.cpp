/*
 * Checks that textExcerpt cuts text at a character or a line limit, whichever comes first, and
 * adds an ellipsis only when something was cut.
 */
#include "ui/text/TextExcerpt.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace ui {
namespace {

// A closing newline starts no further line, so two ended lines fit a limit of 2. Trimming follows
// the cut: "abc   def" cut at 5 leaves "abc" and two spaces, which go before the ellipsis is
// added.
TEST(TextExcerptTest, CutsAtTheFirstLimitReachedWithAnEllipsis) {
  struct Case {
    const char* name;
    std::string text;
    size_t characters;
    size_t lines;
    std::string expected;
  } cases[] = {
      {"short text is kept", "Hello", 10, 3, "Hello"},
      {"exactly at the limit", "Hello", 5, 1, "Hello"},
      {"empty", "", 5, 1, ""},
      {"too many characters", "abcdefgh", 5, 3, "abcde\u2026"},
      {"too many lines", "one\ntwo\nthree\nfour", 100, 2, "one\ntwo\u2026"},
      {"lines end with the text", "one\ntwo\n", 100, 2, "one\ntwo\n"},
      {"characters, not bytes", "\u00e9\u00e9\u00e9\u00e9", 2, 1, "\u00e9\u00e9\u2026"},
      {"never half a character", "a\U0001F600b", 2, 1, "a\U0001F600\u2026"},
      {"spaces before the cut go", "abc   def", 5, 1, "abc\u2026"},
      {"bytes that are no UTF-8 count once", "\xff\xfe\xfd", 2, 1, "\xff\xfe\u2026"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textExcerpt(c.text, c.characters, c.lines), c.expected) << c.name;
  }
}

// A page may hand over megabytes: the excerpt is as short as its limits, whatever came in.
TEST(TextExcerptTest, AHugeTextGivesAShortExcerpt) {
  std::string huge(4'000'000, 'W');
  EXPECT_EQ(textExcerpt(huge, 300, 10).size(), 300 + std::string("\u2026").size());
  std::string lines;
  for (int i = 0; i < 200'000; ++i) lines += "line\n";
  std::string cut = textExcerpt(lines, 1000, 10);
  // Ten lines of 5 characters stay far below 1000, so the line limit cuts first, and ten lines
  // have 9 newlines between them.
  EXPECT_EQ(std::count(cut.begin(), cut.end(), '\n'), 9);
}

}  // namespace
}  // namespace ui
