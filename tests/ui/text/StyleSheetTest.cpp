/*
 * Checks how a style sheet turns CSS text into maps of property to value. Rules enter through
 * addRule or parseStyleBlock, are merged into one map for a selector, and come back through
 * stylesForSelector for an exact selector or stylesForElement for a tag, its classes and its id.
 * Two counters tell which path a rule took, a fixed shortcut or the general parser, as the
 * resulting map alone would not show it.
 */
#include "ui/text/StyleSheet.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

// The shortcut depends on an exact match of the whole declaration text. The row with "#2696C0"
// shows why case matters: the value must come back with its capital C, which a match that ignored
// case would turn into the lower-case constant.
TEST(StyleSheetTest, TheTwoLinkDeclarationsTakeTheShortcutAndOthersAreParsed) {
  struct Case {
    std::string declarations;
    bool shortcut;
    StyleMap expected;
  } cases[] = {
      {"color:#2696c0;", true, {{"color", "#2696c0"}}},
      {"text-decoration:none;", true, {{"text-decoration", "none"}}},
      // Near misses go through the general parser, which yields what was written.
      {"color:#2696C0;", false, {{"color", "#2696C0"}}},
      {"color: #2696c0;", false, {{"color", "#2696c0"}}},
      {"color:#2696c0", false, {{"color", "#2696c0"}}},
      {" color:#2696c0;", false, {{"color", "#2696c0"}}},
      {"COLOR:#2696c0;", false, {{"color", "#2696c0"}}},
      {"color:#2696c0;font-weight:bold;", false, {{"color", "#2696c0"}, {"font-weight", "bold"}}},
      {"text-decoration:None;", false, {{"text-decoration", "None"}}},
      {"text-decoration:none ;", false, {{"text-decoration", "none"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declarations);
    StyleSheet sheet;
    sheet.addRule(c.declarations, "a");
    EXPECT_EQ(sheet.shortcutCount(), c.shortcut ? 1u : 0u);
    EXPECT_EQ(sheet.parsedCount(), c.shortcut ? 0u : 1u);
    // The lookup returns a pointer that is null for an unknown selector, so this has to stop the
    // test before the next line dereferences it.
    ASSERT_NE(sheet.stylesForSelector("a"), nullptr);
    EXPECT_EQ(*sheet.stylesForSelector("a"), c.expected);
  }
}

TEST(StyleSheetTest, EachSelectorOfAListGetsItsOwnMap) {
  StyleSheet sheet;
  // The counter goes up by selector, not by rule, so one rule with two selectors counts 2. Spaces
  // and line breaks around the names are trimmed before they become keys.
  sheet.addRule("text-decoration:none;", " a ,\n p ");
  EXPECT_EQ(sheet.shortcutCount(), 2u);
  sheet.addRule("color:red", "p");
  EXPECT_EQ(*sheet.stylesForSelector("a"), (StyleMap{{"text-decoration", "none"}}));
  EXPECT_EQ(*sheet.stylesForSelector("p"),
            (StyleMap{{"text-decoration", "none"}, {"color", "red"}}));
}

TEST(StyleSheetTest, LaterRulesMergeAndWin) {
  StyleSheet sheet;
  sheet.parseStyleBlock("a {color:#2696c0;} a {text-decoration:none;} a {color: red}");
  EXPECT_EQ(*sheet.stylesForSelector("a"),
            (StyleMap{{"color", "red"}, {"text-decoration", "none"}}));
  EXPECT_EQ(sheet.shortcutCount(), 2u);
  EXPECT_EQ(sheet.parsedCount(), 1u);
}

TEST(StyleSheetTest, PseudoClassesAreKeptUnderPrefixedKeys) {
  StyleSheet sheet;
  // Both rules end up in the map of "a". The "active:" prefix keeps white from overwriting the
  // plain colour, blue.
  sheet.parseStyleBlock("a {color:blue} a:active {color:white}");
  EXPECT_EQ(*sheet.stylesForSelector("a"),
            (StyleMap{{"color", "blue"}, {"active:color", "white"}}));
}

TEST(StyleSheetTest, ShorthandsExpandIntoTheirParts) {
  StyleMap font{{"font", "italic bold 14px/18px 'Helvetica Neue', Arial"}};
  StyleSheet::expandShorthands(font);
  EXPECT_EQ(font, (StyleMap{{"font-style", "italic"},
                            {"font-weight", "bold"},
                            {"font-size", "14px"},
                            {"line-height", "18px"},
                            {"font-family", "'Helvetica Neue', Arial"}}));
  // Two margin values mean top and bottom, then right and left; one padding value goes to all four
  // sides. Of the background only the colour remains, and the shorthand keys themselves are gone.
  StyleMap box{{"margin", "1px 2px"}, {"padding", "3px"}, {"background", "url(x.png) #fff"}};
  StyleSheet::expandShorthands(box);
  EXPECT_EQ(box, (StyleMap{{"margin-top", "1px"},
                           {"margin-right", "2px"},
                           {"margin-bottom", "1px"},
                           {"margin-left", "2px"},
                           {"padding-top", "3px"},
                           {"padding-right", "3px"},
                           {"padding-bottom", "3px"},
                           {"padding-left", "3px"},
                           {"background-color", "#fff"}}));
}

TEST(StyleSheetTest, DeclarationParserToleratesMessyText) {
  // Names are lower-cased while values keep their case, and a semicolon inside quotes does not end
  // a value. A piece without a colon or without a name is dropped, but "x:" stays with an empty
  // value.
  EXPECT_EQ(StyleSheet::parseDeclarations(
                " Color : Red !important ; ;font-family:\"a;b\", x; nocolon; :novalue; x:"),
            (StyleMap{{"color", "Red"}, {"font-family", "\"a;b\", x"}, {"x", ""}}));
}

TEST(StyleSheetTest, StyleBlocksSkipCommentsAtRulesAndStrayText) {
  StyleSheet sheet;
  sheet.parseStyleBlock(
      "/* links */ a { color: red } @media screen { a { color: blue } p {x:y} } stray; "
      "p.note, #top { font-weight: bold } li { color: green");
  EXPECT_EQ(*sheet.stylesForSelector("a"), (StyleMap{{"color", "red"}}));
  EXPECT_EQ(sheet.stylesForSelector("p"), nullptr);
  EXPECT_NE(sheet.stylesForSelector("p.note"), nullptr);
  EXPECT_NE(sheet.stylesForSelector("#top"), nullptr);
  EXPECT_EQ(sheet.stylesForSelector("li"), nullptr);  // unterminated rule
}

TEST(StyleSheetTest, ElementStylesLetTheMoreSpecificSelectorWin) {
  StyleSheet sheet;
  sheet.parseStyleBlock(
      "p {color:red; font-style:italic} .note {color:green} p.note {color:blue} #x {color:gray}");
  EXPECT_EQ(sheet.stylesForElement("p", {}, "").at("color"), "red");
  EXPECT_EQ(sheet.stylesForElement("span", {"note"}, "").at("color"), "green");
  // Rules for the same element are merged property by property: the colour comes from "p.note",
  // while the italic style, which only "p" sets, still comes through.
  auto styles = sheet.stylesForElement("p", {"note"}, "");
  EXPECT_EQ(styles.at("color"), "blue");
  EXPECT_EQ(styles.at("font-style"), "italic");
  EXPECT_EQ(sheet.stylesForElement("p", {"note"}, "x").at("color"), "gray");
}

}  // namespace
}  // namespace ui
