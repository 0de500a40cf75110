/*
 * Table-driven checks of four small helpers that need no store, window or clock: the palette, the
 * query string parser, the HTML tag stripper and the JSON null filter. Each test feeds fixed
 * inputs and compares whole results, so the tables also record how malformed input is treated. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "app/ZubColors.h"
#include "app/ZubFilterNulls.h"
#include "app/ZubStringUtils.h"
#include "app/ZubURLUtils.h"

namespace {

using Query = std::map<std::string, std::string>;

// Pins each colour twice: as exact components with alpha 1.0, and as the hex value they round to.
// The rounding matters: 0.12 * 255 is 30.6, which lround makes 31 or 1f, where a plain cast would
// give 1e.
TEST(ZubColorsTest, PaletteComponentsAreExactAndOpaque) {
  struct Case {
    platform::Rgba colour;
    double red, green, blue;
    const char* hex;
  };
  for (const Case& c :
       std::vector<Case>{{ZubColors::zubBlackColor(), 0.12, 0.12, 0.12, "1f1f1f"},
                         {ZubColors::zubNearBlackColor(), 0.2, 0.2, 0.2, "333333"},
                         {ZubColors::zubBlueColor(), 0.15, 0.59, 0.75, "2696bf"},
                         {ZubColors::zubHighlightColor(), 0.19, 0.4, 1.0, "3066ff"},
                         {ZubColors::zubGreyBlackColor(), 0.267, 0.267, 0.27, "444445"},
                         {ZubColors::zubMidGreyColor(), 0.87, 0.87, 0.87, "dedede"},
                         {ZubColors::zubLightGreyColor(), 0.95, 0.945, 0.945, "f2f1f1"},
                         {ZubColors::zubDarkGreyColor(), 0.68, 0.67, 0.67, "adabab"}}) {
    EXPECT_EQ(c.colour, (platform::Rgba{c.red, c.green, c.blue, 1.0})) << c.hex;
    // Six hex digits and the terminator take 7 of the 8 bytes.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x",
                  static_cast<int>(std::lround(c.colour.red * 255)),
                  static_cast<int>(std::lround(c.colour.green * 255)),
                  static_cast<int>(std::lround(c.colour.blue * 255)));
    EXPECT_STREQ(hex, c.hex);
  }
}

// A pair splits at its first "=", a later duplicate replaces an earlier one, and empty pairs
// vanish. A pair whose key or value has a bad escape or decodes to invalid UTF-8 is dropped alone;
// its neighbours stay. "+" has to become a space before the escapes are decoded: "1%2B1+%3D+2"
// gives "1+1 = 2", while the other order would lose the plus sign.
TEST(ZubURLUtilsTest, QueryStringsBecomeDictionaries) {
  struct Case {
    const char* query;
    Query expected;
  };
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {"&&&", {}},
           {"question=what+time+is+it", {{"question", "what time is it"}}},
           {"flag", {{"flag", ""}}},
           {"a=1=2=3", {{"a", "1=2=3"}}},
           {"a=1&a=2", {{"a", "2"}}},
           {"p=1%2B1+%3D+2", {{"p", "1+1 = 2"}}},
           {"e=%C3%A9t%C3%A9&bad=%zz&ok=1", {{"e", "\xC3\xA9t\xC3\xA9"}, {"ok", "1"}}},
           {"notutf8=%C3%28&k%ZZ=v&fine=yes", {{"fine", "yes"}}},
           {"&x=1&&y=&", {{"x", "1"}, {"y", ""}}},
       }) {
    EXPECT_EQ(ZubURLUtils::dictionaryFromURLString(c.query), c.expected) << c.query;
  }
}

// A tag runs from "<" to the next ">" with at least one character between, line breaks included.
// So "<<b>>" loses "<<b>" and leaves ">", and "1 < 2 and 3 > 2" loses "< 2 and 3 >", which leaves
// two spaces. Entities such as "&amp;" are not decoded.
TEST(ZubStringUtilsTest, TagsAreStrippedRepeatedly) {
  struct Case {
    const char* html;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {"no tags &amp; here\n", "no tags &amp; here\n"},
           {"a <b>bold</b> word", "a bold word"},
           {"<p><br/></p>", ""},
           {"1 < 2 and 3 > 2", "1  2"},
           {"<> stays", "<> stays"},
           {"<<b>>", ">"},
           {"<a href=\"x\">link</a><img\nsrc='y'>", "link"},
           {"dangling <b", "dangling <b"},
           {"<<a>b>", "b>"},
       }) {
    EXPECT_EQ(ZubStringUtils::stringByStrippingHTML(c.html), c.text) << c.html;
  }
}

// Only object members are removed. A null array element keeps its place, though objects inside
// arrays are filtered too, so {"deep": null} ends as {}. Zero, "" and false are values and stay.
TEST(ZubFilterNullsTest, NullMembersGoAtEveryDepthAndArrayElementsStay) {
  nlohmann::json reply = nlohmann::json::parse(R"({
    "gone": null,
    "list": [null, {"inner": null, "kept": 1}, [{"deep": null}]],
    "answer": {"mainEntity": null, "text": "t", "nested": {"x": null}},
    "zero": 0, "empty": "", "no": false
  })");
  ZubFilterNulls(reply);
  EXPECT_EQ(reply, nlohmann::json::parse(R"({
    "list": [null, {"kept": 1}, [{}]],
    "answer": {"text": "t", "nested": {}},
    "zero": 0, "empty": "", "no": false
  })"));
  // A null at the top level has no parent object to be removed from, so it remains null.
  nlohmann::json scalar = nullptr;
  ZubFilterNulls(scalar);
  EXPECT_TRUE(scalar.is_null());
}

}  // namespace
