#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// One rule's declarations: property name to value text ("color" -> "#2696c0").
using StyleMap = std::map<std::string, std::string>;

// The style rules of one HTML rendering, kept per selector. A rule for "a:active" is kept under
// "a" with the keys prefixed ("active:color"), so the plain keys of a selector are its styles
// for ordinary use. Shorthands (font, margin, padding, background) are expanded into their
// parts. A later rule for the same selector merges into the earlier one, its values winning.
// Main loop only (one per rendering).
//
//   StyleSheet sheet;
//   sheet.parseStyleBlock("a {color:#2696c0;} p, li {margin:0 4px}");
//   sheet.stylesForSelector("a")->at("color") == "#2696c0";
class StyleSheet {
 public:
  // Largest number of selectors kept, so a hostile style block cannot grow without bound.
  static constexpr size_t kMaxSelectors = 1000;

  // Reads every rule of a style block; comments and at-rules (with their blocks) are skipped,
  // and text that is not a rule is ignored.
  void parseStyleBlock(std::string_view css);
  // Adds one rule: `declarations` is the text between the braces as written (not trimmed),
  // `selectors` the comma-separated selector list before the opening brace.
  void addRule(std::string_view declarations, std::string_view selectors);

  // The styles held for one selector ("a", ".note", "p.note", "#top"), or nullptr.
  const StyleMap* stylesForSelector(const std::string& selector) const;
  // The styles for an element, the more specific selectors winning: the tag, each class, the tag
  // with each class, then the id.
  StyleMap stylesForElement(const std::string& tag, const std::vector<std::string>& classes,
                            const std::string& id) const;

  // How many declaration texts took the fixed-text shortcut, and how many went through the
  // general declaration parser.
  size_t shortcutCount() const { return shortcutCount_; }
  size_t parsedCount() const { return parsedCount_; }

  // The general declaration parser: "name: value; ..." into a map, names in lower case, values
  // trimmed and without "!important"; declarations without a name or a colon are skipped.
  static StyleMap parseDeclarations(std::string_view text);
  // Replaces the shorthand properties of `styles` by their parts.
  static void expandShorthands(StyleMap& styles);

 private:
  // The declarations of `text`, built directly for the two texts every rendering of links with
  // the answer colour and no underline produces, and by the general parser otherwise.
  StyleMap declarationsFor(std::string_view text);
  void merge(const std::string& selector, const StyleMap& styles);

  std::map<std::string, StyleMap, std::less<>> rules_;
  size_t shortcutCount_ = 0;
  size_t parsedCount_ = 0;
};

}  // namespace ui
