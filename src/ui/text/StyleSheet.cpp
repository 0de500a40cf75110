/*
 * Turns CSS text into a map from selector to declarations and answers which declarations apply to
 * an element. parseStyleBlock() strips comments and cuts the text into rules; addRule() then
 * parses the declarations for each selector, expands shorthands and merges the result into rules_.
 * Lookups compare selectors as whole strings, so there is no matching by ancestry. Later rules
 * overwrite earlier ones property by property, which makes the order of addRule() calls
 * significant.
 */
#include "ui/text/StyleSheet.h"

#include <cctype>

#include "ui/text/CssValues.h"

namespace ui {
namespace {

// Splits at `separator` outside quotes and parentheses.
std::vector<std::string_view> splitOutside(std::string_view text, char separator) {
  // The parts are views into the caller's text, so that text must outlive them. An unclosed quote
  // or parenthesis keeps the rest in one part.
  std::vector<std::string_view> parts;
  int depth = 0;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (c == separator && depth == 0) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last part is added even when empty, so empty input yields one empty part; callers skip
  // such parts.
  parts.push_back(text.substr(start));
  return parts;
}

// Words of a shorthand value, keeping "rgb(...)" and quoted names whole.
std::vector<std::string> valueWords(std::string_view value) {
  std::vector<std::string> words;
  for (auto part : splitOutside(value, ' ')) {
    part = trimWhitespace(part);
    if (!part.empty()) words.emplace_back(part);
  }
  return words;
}

// Replaces a one- to four-value shorthand with its four sides. A missing right or bottom copies
// top, and a missing left copies right: "4px 8px" gives top 4px, right 8px, bottom 4px, left 8px.
// With no words or more than four, the shorthand is dropped and no side is set.
void expandBox(StyleMap& styles, const std::string& name) {
  auto it = styles.find(name);
  if (it == styles.end()) return;
  auto words = valueWords(it->second);
  styles.erase(it);
  if (words.empty() || words.size() > 4) return;
  std::string top = words[0];
  std::string right = words.size() > 1 ? words[1] : top;
  std::string bottom = words.size() > 2 ? words[2] : top;
  std::string left = words.size() > 3 ? words[3] : right;
  styles[name + "-top"] = top;
  styles[name + "-right"] = right;
  styles[name + "-bottom"] = bottom;
  styles[name + "-left"] = left;
}

// For "italic 700 12px/1.5 Georgia, serif" the loop takes "italic" and "700", stops at "12px/1.5",
// which splits into font-size 12px and line-height 1.5, and the remaining words are joined again
// as the family "Georgia, serif".
void expandFont(StyleMap& styles) {
  auto it = styles.find("font");
  if (it == styles.end()) return;
  std::string value = it->second;
  styles.erase(it);
  // [style] [variant] [weight] size[/line-height] family[, family]*
  auto words = valueWords(value);
  size_t i = 0;
  for (; i < words.size(); ++i) {
    std::string w = lowercased(words[i]);
    if (w == "italic" || w == "oblique") {
      styles["font-style"] = w;
    } else if (w == "small-caps") {
      styles["font-variant"] = w;
    } else if (w == "bold" || w == "bolder" || w == "lighter" ||
               (w.size() == 3 && std::isdigit(static_cast<unsigned char>(w[0])) && w[1] == '0' &&
                w[2] == '0')) {
      styles["font-weight"] = w;
    } else if (w == "normal") {
      continue;
    } else {
      break;
    }
  }
  // Without a size, the style, variant and weight found so far are still kept.
  if (i >= words.size()) return;
  std::string size = words[i++];
  if (auto slash = size.find('/'); slash != std::string::npos) {
    styles["line-height"] = size.substr(slash + 1);
    size.resize(slash);
  }
  styles["font-size"] = size;
  std::string family;
  for (; i < words.size(); ++i) {
    if (!family.empty()) family += ' ';
    family += words[i];
  }
  if (!family.empty()) styles["font-family"] = family;
}

// Keeps just the first word that parses as a color; images, positions and repeats are discarded.
void expandBackground(StyleMap& styles) {
  auto it = styles.find("background");
  if (it == styles.end()) return;
  std::string value = it->second;
  styles.erase(it);
  for (const auto& word : valueWords(value)) {
    if (parseCssColor(word)) {
      styles["background-color"] = word;
      return;
    }
  }
}

}  // namespace

StyleMap StyleSheet::parseDeclarations(std::string_view text) {
  StyleMap styles;
  for (auto declaration : splitOutside(text, ';')) {
    size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = lowercased(trimWhitespace(declaration.substr(0, colon)));
    std::string_view value = trimWhitespace(declaration.substr(colon + 1));
    if (name.empty()) continue;
    // Removes a trailing "!important", so "red !important" is stored as "red"; the priority itself
    // isn't recorded.
    if (size_t bang = value.rfind('!');
        bang != std::string_view::npos &&
        lowercased(trimWhitespace(value.substr(bang + 1))) == "important") {
      value = trimWhitespace(value.substr(0, bang));
    }
    styles[name] = std::string(value);
  }
  return styles;
}

void StyleSheet::expandShorthands(StyleMap& styles) {
  expandFont(styles);
  expandBox(styles, "margin");
  expandBox(styles, "padding");
  expandBackground(styles);
}

// Two exact strings skip the parser and return the map it would have built; any difference in case
// or spacing takes the normal path. The counters record which path was taken.
StyleMap StyleSheet::declarationsFor(std::string_view text) {
  if (text == "color:#2696c0;") {
    ++shortcutCount_;
    return StyleMap{{"color", "#2696c0"}};
  }
  if (text == "text-decoration:none;") {
    ++shortcutCount_;
    return StyleMap{{"text-decoration", "none"}};
  }
  ++parsedCount_;
  return parseDeclarations(text);
}

void StyleSheet::merge(const std::string& selector, const StyleMap& styles) {
  auto it = rules_.find(selector);
  if (it == rules_.end()) {
    // The limit holds back new selectors only; known ones can still gain or change properties.
    if (rules_.size() >= kMaxSelectors) return;
    rules_.emplace(selector, styles);
    return;
  }
  for (const auto& [key, value] : styles) it->second[key] = value;
}

void StyleSheet::addRule(std::string_view declarations, std::string_view selectors) {
  for (auto part : splitOutside(selectors, ',')) {
    std::string selector(trimWhitespace(part));
    if (selector.empty()) continue;
    StyleMap styles = declarationsFor(declarations);
    expandShorthands(styles);
    // A pseudo-class moves from the selector into the property names: "a:hover" with color is
    // stored under "a" as "hover:color", so it can't overwrite the plain "color". A bare ":hover"
    // has no selector left and is skipped.
    size_t colon = selector.find(':');
    if (colon != std::string::npos) {
      std::string pseudo = selector.substr(colon + 1);
      selector.resize(colon);
      StyleMap keyed;
      for (const auto& [key, value] : styles) keyed[pseudo + ":" + key] = value;
      styles = std::move(keyed);
      if (selector.empty()) continue;
    }
    merge(selector, styles);
  }
}

void StyleSheet::parseStyleBlock(std::string_view css) {
  // Comments out.
  std::string text;
  text.reserve(css.size());
  for (size_t i = 0; i < css.size(); ++i) {
    if (css.compare(i, 2, "/*") == 0) {
      size_t end = css.find("*/", i + 2);
      // An unclosed comment swallows the rest of the block.
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    text += css[i];
  }
  // The views below point into this comment-free copy, which must live until the loop ends.
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t open = rest.find('{');
    if (open == std::string_view::npos) return;
    std::string_view selectors = rest.substr(0, open);
    // Start after the last ';' or '}' so stray text before the rule is not a selector.
    if (size_t cut = selectors.find_last_of(";}"); cut != std::string_view::npos) {
      selectors = selectors.substr(cut + 1);
    }
    if (trimWhitespace(selectors).starts_with("@")) {
      // An at-rule: skip its whole (possibly nested) block.
      int depth = 0;
      size_t i = open;
      for (; i < rest.size(); ++i) {
        // Counting braces carries the skip past rules nested in the at-rule; stopping at the first
        // "}" would leave its remaining rules to be read as top-level ones. If the block never
        // closes, nothing is left to parse.
        if (rest[i] == '{') ++depth;
        if (rest[i] == '}' && --depth == 0) break;
      }
      rest = i < rest.size() ? rest.substr(i + 1) : std::string_view();
      continue;
    }
    size_t close = rest.find('}', open + 1);
    if (close == std::string_view::npos) return;
    addRule(rest.substr(open + 1, close - open - 1), selectors);
    rest = rest.substr(close + 1);
  }
}

const StyleMap* StyleSheet::stylesForSelector(const std::string& selector) const {
  auto it = rules_.find(selector);
  return it == rules_.end() ? nullptr : &it->second;
}

// Merges from general to specific, later values winning: tag, ".class", "tag.class", then "#id".
// With "p" red and ".note" blue, a p of class note comes out blue.
StyleMap StyleSheet::stylesForElement(const std::string& tag,
                                      const std::vector<std::string>& classes,
                                      const std::string& id) const {
  StyleMap out;
  if (rules_.empty()) return out;
  auto mergeFrom = [&](const std::string& selector) {
    if (auto* styles = stylesForSelector(selector)) {
      for (const auto& [key, value] : *styles) out[key] = value;
    }
  };
  mergeFrom(tag);
  for (const auto& c : classes) mergeFrom("." + c);
  for (const auto& c : classes) mergeFrom(tag + "." + c);
  if (!id.empty()) mergeFrom("#" + id);
  return out;
}

}  // namespace ui
