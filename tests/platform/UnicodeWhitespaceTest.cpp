#include "platform/UnicodeWhitespace.h"

#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(UnicodeWhitespaceTest, TrimsEverySpaceAndLineEndButKeepsOtherText) {
  struct Case {
    const char* name;
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"ascii", " \t\r\n\v\fhow tall? \n", "how tall?"},
      {"no-break spaces",
       "\xC2\xA0\xC2\xA0"
       "clear\xC2\xA0",
       "clear"},
      {"ideographic space", "\xE3\x80\x80\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x80\x80",
       "\xE6\x9D\xB1\xE4\xBA\xAC"},
      {"next line, line and paragraph separators", "\xC2\x85\xE2\x80\xA8x\xE2\x80\xA9", "x"},
      {"en quad to hair space, narrow and math spaces",
       "\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xAFy\xE2\x81\x9F\xE1\x9A\x80", "y"},
      {"only white space", "\xC2\xA0 \xE3\x80\x80\n", ""},
      {"empty", "", ""},
      {"inner spaces stay", " a\xC2\xA0 b ", "a\xC2\xA0 b"},
      {"zero-width space is text", "\xE2\x80\x8Bz\xEF\xBB\xBF", "\xE2\x80\x8Bz\xEF\xBB\xBF"},
      {"a letter sharing a lead byte with a space", "\xC2\xA9 ", "\xC2\xA9"},
      {"broken UTF-8 stops the trim", "\xA0 x \xC2", "\xA0 x \xC2"},
      {"overlong space is not a space", "\xC0\xA0x\xE0\x80\xA0", "\xC0\xA0x\xE0\x80\xA0"},
      {"a truncated character at the end", " x\xE3\x80", "x\xE3\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string(UnicodeWhitespace::trim(c.text)), c.trimmed);
  }
}

}  // namespace
}  // namespace platform
