#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "ui/text/HtmlElement.h"
#include "ui/text/HtmlRenderOptions.h"
#include "ui/text/StyleSheet.h"
#include "ui/text/StyledText.h"

typedef struct _xmlNode xmlNode;

namespace ui {

// Turns UTF-8 HTML into styled text. The HTML is parsed leniently (libxml2's HTML parser, which
// recovers from malformed markup); each element builds an HtmlElement record from its parent's,
// the tag's own look (b, i, u, h1-h6, a, font, code, pre ...), the style sheet (<style> blocks
// and the rules the options add), and its inline "style" attribute, in that order. Blocks (p,
// div, li, headings ...) and <br> break lines, lists get bullets or numbers, entities are
// decoded, and <img> with an http or https source becomes an attachment character. Relative
// image sources and links are resolved against options.baseUrl when there is one.
//
// An anchor links to its "href"; with an "obid" attribute it links instead to "obid:" followed by
// the attribute's text percent-escaped (UTF-8), an entity link. Every anchor with a link gets an
// identifier unique to it. Links to "javascript:", "vbscript:" and "data:" URLs are dropped.
// Nothing is fetched and no script runs: script, frames, objects and forms' contents are
// skipped. A text longer than options.maxTextLength characters, or with more distinct fonts than
// options.maxDistinctFonts, is cut there and ends with an ellipsis. Invalid UTF-8 shows as
// U+FFFD. Main loop only (one renderer per rendering).
//
//   HtmlRenderOptions options;
//   options.textSizeMultiplier = 1.25;
//   options.defaultLinkColor = "#2696C0";
//   auto text = HtmlRenderer(options).render("<p>Hello <a href='https://x.org/'>x</a></p>");
class HtmlRenderer {
 public:
  static constexpr const char* kErrorDomain = "ui.html";
  enum Code : long { kTooLarge = 1 };

  explicit HtmlRenderer(HtmlRenderOptions options = {});

  // The styled text of `html`; empty HTML gives empty text. kTooLarge when the input is past
  // options.maxInputBytes (nothing is parsed).
  platform::Result<StyledText> render(std::string_view html);
  // render(), with empty text for input it refuses (the refusal is logged).
  static StyledText styledText(std::string_view html, const HtmlRenderOptions& options);

  // The style sheet of the last rendering.
  const StyleSheet& styleSheet() const { return sheet_; }

  // Decodes character entities ("&amp;", "&eacute;", "&#233;", "&#xE9;") in plain text; an
  // unknown or malformed entity is kept as written.
  static std::string decodeEntities(std::string_view text);

 private:
  // A URL from attribute text, resolved against options_.baseUrl when it is relative and there
  // is one; nothing when the text is no URL.
  std::optional<platform::Url> resolvedUrl(std::string_view text) const;
  void visit(xmlNode* node, const HtmlElement& parent, int depth);
  void visitChildren(xmlNode* node, const HtmlElement& element, int depth);
  void appendPlainText(xmlNode* node, const HtmlElement& element);
  HtmlElement elementFor(xmlNode* node, const std::string& tag, const HtmlElement& parent);
  void applyTagDefaults(HtmlElement& element, xmlNode* node, const std::string& tag);
  void applyStyles(HtmlElement& element, const StyleMap& styles);
  void startAnchor(HtmlElement& element, xmlNode* node);
  // The attributes of text in `element`, its font taken from the fonts already made; nothing
  // once the text has been cut (a font past the limit cuts it).
  std::optional<TextAttributes> attributesOf(const HtmlElement& element);
  // Appends `text` within the length limit, cutting the text there.
  void appendCapped(std::string_view text, const TextAttributes& attributes);
  // Ends the text with the ellipsis that shows it was cut; nothing is added afterwards.
  void cutOff();
  void appendText(std::string_view text, const HtmlElement& element);
  void appendImage(xmlNode* node, const HtmlElement& element);
  void appendLineBreak(const HtmlElement& element);
  // Emits the line break that a finished or starting block asked for, before new content.
  void flushBlockBreak();
  bool atLineStart() const;

  HtmlRenderOptions options_;
  StyleSheet sheet_;
  StyledText out_;
  Color linkColor_;
  bool pendingBreak_ = false;
  // The space the break above asks for (heading margins; the larger of two that meet wins).
  double pendingSpace_ = 0;
  bool endsWithSpace_ = false;
  struct List {
    bool ordered = false;
    int counter = 0;
  };
  std::vector<List> lists_;
  struct KnownFont {
    std::string family;
    double size = 0;
    bool bold = false;
    bool italic = false;
    Font font;
  };
  std::vector<KnownFont> fonts_;
  bool cut_ = false;
};

}  // namespace ui
