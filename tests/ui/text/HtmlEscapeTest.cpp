/*
 * Runs escapeHtml over a table of inputs and checks that ampersands, angle brackets and both kinds
 * of quote become references, that other text passes through unchanged, and that newlines turn
 * into break tags only when the flag is set.
 */
#include "ui/text/HtmlEscape.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(HtmlEscapeTest, MarkupCharactersBecomeReferencesAndLinesBreakOnlyWhenAsked) {
  struct Case {
    const char* text;
    bool lineBreaks;
    const char* escaped;
  };
  for (const Case& c : {
           Case{"", false, ""},
           Case{"plain text, ünïcode", false, "plain text, ünïcode"},
           Case{"<b>Tom & \"Jerry\"</b>", false, "&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;"},
           Case{"it's", false, "it&#39;s"},
           Case{"&amp;", false, "&amp;amp;"},  // already escaped text is escaped again
           Case{"one\ntwo", false, "one\ntwo"},
           Case{"one\ntwo\n", true, "one<br />two<br />"},
       }) {
    EXPECT_EQ(escapeHtml(c.text, c.lineBreaks), c.escaped) << c.text;
  }
}

}  // namespace
}  // namespace ui
